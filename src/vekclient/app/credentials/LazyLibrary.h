#pragma once
// crypt32.dll's memory protection, looked up on first use: where it is missing, secrets are
// protected with CryptProtectData instead (MyCrypt decides at every call).
#include <windows.h>

namespace LazyLibrary {

using MemoryFunction = BOOL(WINAPI*)(LPVOID, DWORD, DWORD);

// FALSE when the entry point is missing.
BOOL CryptProtectMemory(LPVOID buffer, DWORD size, DWORD flags);
BOOL CryptUnprotectMemory(LPVOID buffer, DWORD size, DWORD flags);
bool hasProtectMemory();

// Replaces crypt32's pair (tests: a protector that really changes the bytes, or none at all to
// reach the data form). Null restores crypt32's.
struct MemoryProtector {
    MemoryFunction protect;
    MemoryFunction unprotect;
};
void setMemoryProtector(const MemoryProtector* protector);

} // namespace LazyLibrary
