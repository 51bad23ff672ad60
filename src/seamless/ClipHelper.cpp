#include "ClipHelper.h"

#include "SessionWindow.h"

#include <libcommon/DebugLog.h>

namespace {

// Value names of the list are at most 16383 characters.
constexpr DWORD kValueNameChars = 16384;

// Appends the classes of the key; false when the key cannot be opened.
bool ReadIgnoreList(HKEY root, const wchar_t* keyPath, std::vector<std::wstring>* classes)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    std::vector<wchar_t> name(kValueNameChars);
    for (DWORD index = 0;; ++index) {
        DWORD nameChars = kValueNameChars;
        DWORD type = 0;
        DWORD data = 0;
        DWORD dataBytes = sizeof(data);
        if (RegEnumValueW(key, index, name.data(), &nameChars, nullptr, &type, reinterpret_cast<BYTE*>(&data),
                          &dataBytes) != ERROR_SUCCESS)
            break;
        if (type == REG_DWORD && data == 0 && nameChars > 0)
            classes->emplace_back(name.data(), nameChars);
    }
    RegCloseKey(key);
    return true;
}

} // namespace

ClipHelper& ClipHelper::Instance()
{
    static ClipHelper helper;
    return helper;
}

HRGN ClipHelper::ReplaceRegionForHandOver(bool empty)
{
    MutexLock lock(m_regionLock);
    m_lastRecompute = GetTickCount();
    if (m_region && !m_regionHandedOver)
        DeleteObject(m_region);
    m_region = empty ? CreateRectRgn(0, 0, 0, 0) : nullptr;
    m_regionHandedOver = true;
    return m_region;
}

int ClipHelper::ClipAll(HWND window)
{
    // SetWindowRgn on another thread's window waits for that thread: never with the lock held,
    // since the session window's thread may be waiting for it in an export.
    HRGN region = ReplaceRegionForHandOver(true);
    const int result = SetWindowRgn(window, region, TRUE);
    if (!result && region) {
        MutexLock lock(m_regionLock);
        if (m_region == region) {
            // Not taken by the system: still the helper's to delete.
            m_regionHandedOver = false;
        } else {
            DeleteObject(region);
        }
    }
    return result;
}

int ClipHelper::ClipNone(HWND window)
{
    ReplaceRegionForHandOver(false);
    return SetWindowRgn(window, nullptr, TRUE);
}

bool ClipHelper::IsIgnoreListLoaded()
{
    MutexLock lock(m_clipMutex);
    return m_ignoreLoaded;
}

void ClipHelper::LoadIgnoreClasses(const wchar_t* keyPath)
{
    MutexLock lock(m_clipMutex);
    if (m_ignoreLoaded)
        return;
    std::vector<std::wstring> classes;
    if (!ReadIgnoreList(HKEY_CURRENT_USER, keyPath, &classes) || classes.empty()) {
        classes.clear();
        ReadIgnoreList(HKEY_LOCAL_MACHINE, keyPath, &classes);
    }
    m_ignoreClasses.swap(classes);
    m_ignoreLoaded = true;
}

bool ClipHelper::IsIgnoredClass(const wchar_t* className)
{
    MutexLock lock(m_clipMutex);
    for (const std::wstring& ignored : m_ignoreClasses) {
        if (ignored == className)
            return true;
    }
    return false;
}

void ClipHelper::OnWindowChangedPacket(Packet&)
{
    VEK_LOG("PKT_WINDOW_CHANGED: not handled yet\n");
}

void ClipHelper::Recompute(HWND, void (*)())
{
    if (!m_clippingOn)
        return;
    VEK_LOG("ClipHelper::Recompute: not handled yet\n");
}

void DeactivateAll()
{
    VEK_LOG("DeactivateAll: not handled yet\n");
}

LONG ClipCheckCallback(void*)
{
    // Ends at once until the periodic recomputation is built.
    VEK_LOG("ClipCheckCallback: not handled yet\n");
    return 0;
}

int ClipAllExport()
{
    VEK_LOG("VEKClipAll\n");
    return ClipHelper::Instance().ClipAll(FindSessionWindow());
}

int ClipNoneExport()
{
    VEK_LOG("VEKClipNone\n");
    return ClipHelper::Instance().ClipNone(FindSessionWindow());
}

int GotDisconnectExport()
{
    VEK_LOG("VEKGotDisconnect\n");
    ClipHelper::Instance().Disable();
    return ClipHelper::Instance().ClipAll(FindSessionWindow());
}
