/*
 * Sends memory protection through whichever pair is current: the one set by setMemoryProtector,
 * else crypt32's pair, which is looked up once.
 */
#include "app/credentials/LazyLibrary.h"

#include <atomic>

namespace {

// Looked up once; the library stays loaded for the rest of the process.
const LazyLibrary::MemoryProtector& crypt32Protector()
{
    // A function-local static, so the lookup runs once even when several threads call it first;
    // either pointer stays null when crypt32 or that export is missing.
    static const LazyLibrary::MemoryProtector protector = [] {
        LazyLibrary::MemoryProtector found = {nullptr, nullptr};
        if (HMODULE crypt32 = LoadLibraryW(L"crypt32.dll")) {
            found.protect = reinterpret_cast<LazyLibrary::MemoryFunction>(
                reinterpret_cast<void*>(GetProcAddress(crypt32, "CryptProtectMemory")));
            found.unprotect = reinterpret_cast<LazyLibrary::MemoryFunction>(
                reinterpret_cast<void*>(GetProcAddress(crypt32, "CryptUnprotectMemory")));
        }
        return found;
    }();
    return protector;
}

std::atomic<const LazyLibrary::MemoryProtector*> g_override{nullptr};

const LazyLibrary::MemoryProtector& current()
{
    const LazyLibrary::MemoryProtector* replaced = g_override.load();
    return replaced ? *replaced : crypt32Protector();
}

} // namespace

namespace LazyLibrary {

BOOL CryptProtectMemory(LPVOID buffer, DWORD size, DWORD flags)
{
    const MemoryProtector& p = current();
    return p.protect ? p.protect(buffer, size, flags) : FALSE;
}

BOOL CryptUnprotectMemory(LPVOID buffer, DWORD size, DWORD flags)
{
    const MemoryProtector& p = current();
    return p.unprotect ? p.unprotect(buffer, size, flags) : FALSE;
}

bool hasProtectMemory()
{
    const MemoryProtector& p = current();
    // Both entry points are needed; a pair with only one counts as absent, which sends MyCrypt to
    // its data form.
    return p.protect && p.unprotect;
}

// Only the pointer is kept, so the protector must stay alive until it is replaced or reset to
// null.
void setMemoryProtector(const MemoryProtector* protector) { g_override.store(protector); }

} // namespace LazyLibrary
