#pragma once
// The replacements of ntdll's NtOpenKey and NtOpenKeyEx in the registry libraries' import tables.
// Opening "Software\Microsoft\Terminal Server Client\TransportExtensions\" by name opens the
// client's own "Software\Quillmoor\VEK-TSC\TransportExtensions" under HKEY_CURRENT_USER; every
// other key goes to the system's function. They run on any thread that opens a key, so they keep
// no state beyond the two system addresses, which are set once before the hooks go in.
#include <windows.h>
#include <winternl.h>

using NtOpenKeyFunction = NTSTATUS(NTAPI*)(PHANDLE key, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes);
using NtOpenKeyExFunction = NTSTATUS(NTAPI*)(PHANDLE key, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes,
                                             ULONG options);

extern const wchar_t RedirectedKeyName[];   // with its trailing backslash, compared without case
extern const wchar_t ReplacementKeyName[];  // below HKEY_CURRENT_USER

NTSTATUS NTAPI openKeyHook(PHANDLE key, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes);
NTSTATUS NTAPI openKeyExHook(PHANDLE key, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes, ULONG options);

// The system functions the hooks pass other keys on to; either may be null (then not hooked).
void setSystemOpenKeyFunctions(NtOpenKeyFunction ntOpenKey, NtOpenKeyExFunction ntOpenKeyEx);

// The registry's Win32 result as the status an NtOpenKey caller expects: the system's own status
// for the common results, FACILITY_NTWIN32 for the rest, so that the caller's conversion back to a
// Win32 code gives the same code.
NTSTATUS statusFromRegistryError(LONG error);
