/*
 * Handles every NtOpenKey and NtOpenKeyEx call routed to these hooks. When the object name is
 * exactly the redirected key, the hook opens the replacement key with RegOpenKeyW and returns that
 * handle and an NTSTATUS converted from the Win32 result. Every other call goes unchanged to the
 * saved system function. The two saved pointers, set by setSystemOpenKeyFunctions, are the only
 * state the hooks share.
 */
#include "session/redirect/OpenKeyHooks.h"

const wchar_t RedirectedKeyName[] = L"Software\\Microsoft\\Terminal Server Client\\TransportExtensions\\";
const wchar_t ReplacementKeyName[] = L"Software\\Quillmoor\\VEK-TSC\\TransportExtensions";

namespace {

NtOpenKeyFunction systemNtOpenKey = nullptr;
NtOpenKeyExFunction systemNtOpenKeyEx = nullptr;

constexpr NTSTATUS StatusSuccess = 0;
constexpr NTSTATUS StatusInvalidHandle = NTSTATUS(0xC0000008);
constexpr NTSTATUS StatusInvalidParameter = NTSTATUS(0xC000000D);
constexpr NTSTATUS StatusNoMemory = NTSTATUS(0xC0000017);
constexpr NTSTATUS StatusAccessDenied = NTSTATUS(0xC0000022);
constexpr NTSTATUS StatusObjectNameNotFound = NTSTATUS(0xC0000034);
constexpr NTSTATUS StatusObjectPathNotFound = NTSTATUS(0xC000003A);
constexpr NTSTATUS StatusProcedureNotFound = NTSTATUS(0xC000007A);
constexpr NTSTATUS StatusKeyDeleted = NTSTATUS(0xC000017C);

wchar_t lowered(wchar_t c)
{
    return c >= L'A' && c <= L'Z' ? wchar_t(c - L'A' + L'a') : c;
}

// Only the object name is compared; the attributes' RootDirectory is not looked at.
// UNICODE_STRING.Length counts bytes, so the name must be exactly the key's length in characters
// times two.
bool isRedirectedName(const OBJECT_ATTRIBUTES* attributes)
{
    if (!attributes || !attributes->ObjectName)
        return false;
    const UNICODE_STRING& name = *attributes->ObjectName;
    // The count of characters without the array's terminating NUL.
    constexpr size_t length = sizeof RedirectedKeyName / sizeof RedirectedKeyName[0] - 1;
    if (name.Length != length * sizeof(wchar_t) || !name.Buffer)
        return false;
    for (size_t i = 0; i < length; ++i) {
        if (lowered(name.Buffer[i]) != lowered(RedirectedKeyName[i]))
            return false;
    }
    return true;
}

// The caller's access mask and options are not used for the replacement; on failure *key is left
// as it was.
NTSTATUS openReplacement(PHANDLE key)
{
    HKEY opened = nullptr;
    const LONG error = RegOpenKeyW(HKEY_CURRENT_USER, ReplacementKeyName, &opened);
    if (error == ERROR_SUCCESS)
        *key = opened;
    return statusFromRegistryError(error);
}

} // namespace

void setSystemOpenKeyFunctions(NtOpenKeyFunction ntOpenKey, NtOpenKeyExFunction ntOpenKeyEx)
{
    systemNtOpenKey = ntOpenKey;
    systemNtOpenKeyEx = ntOpenKeyEx;
}

NTSTATUS statusFromRegistryError(LONG error)
{
    switch (error) {
    case ERROR_SUCCESS: return StatusSuccess;
    case ERROR_FILE_NOT_FOUND: return StatusObjectNameNotFound;
    case ERROR_PATH_NOT_FOUND: return StatusObjectPathNotFound;
    case ERROR_ACCESS_DENIED: return StatusAccessDenied;
    case ERROR_INVALID_HANDLE: return StatusInvalidHandle;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return StatusNoMemory;
    case ERROR_INVALID_PARAMETER: return StatusInvalidParameter;
    case ERROR_KEY_DELETED: return StatusKeyDeleted;
    // Other codes are wrapped in FACILITY_NTWIN32. Example: ERROR_MORE_DATA (234, hex EA) becomes
    // 0xC00700EA, whose low 16 bits give the Win32 code back.
    default: return NTSTATUS(0xC0070000u | (DWORD(error) & 0xFFFF));
    }
}

NTSTATUS NTAPI openKeyHook(PHANDLE key, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes)
{
    if (isRedirectedName(attributes))
        return openReplacement(key);
    // With no system function saved, the call fails instead of calling through a null pointer.
    return systemNtOpenKey ? systemNtOpenKey(key, access, attributes) : StatusProcedureNotFound;
}

NTSTATUS NTAPI openKeyExHook(PHANDLE key, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes, ULONG options)
{
    if (isRedirectedName(attributes))
        return openReplacement(key);
    return systemNtOpenKeyEx ? systemNtOpenKeyEx(key, access, attributes, options) : StatusProcedureNotFound;
}
