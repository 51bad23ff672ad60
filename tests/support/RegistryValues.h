#pragma once
// Test support: values written into a registry key (created when missing). Each returns whether
// the value is there; a test that relies on a setting checks it, since a setting that silently
// failed to be written makes the test prove nothing.
#include <windows.h>

#include <cwchar>

inline bool SetRegistryValue(HKEY root, const wchar_t* path, const wchar_t* name, DWORD type, const void* data,
                             DWORD bytes)
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    const bool written = RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), bytes) == ERROR_SUCCESS;
    RegCloseKey(key);
    return written;
}

inline bool SetRegistryString(HKEY root, const wchar_t* path, const wchar_t* name, const wchar_t* text)
{
    return SetRegistryValue(root, path, name, REG_SZ, text, static_cast<DWORD>((wcslen(text) + 1) * sizeof(wchar_t)));
}

inline bool SetRegistryDword(HKEY root, const wchar_t* path, const wchar_t* name, DWORD value)
{
    return SetRegistryValue(root, path, name, REG_DWORD, &value, sizeof value);
}

// The plug-in's per-user settings.
constexpr wchar_t kPluginClientKey[] = L"Software\\Quillmoor\\VEK-RemoteApp\\Client";

inline bool SetClientSetting(const wchar_t* name, const wchar_t* text)
{
    return SetRegistryString(HKEY_CURRENT_USER, kPluginClientKey, name, text);
}
