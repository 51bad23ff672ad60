/*
 * Finds and rewrites one slot of a loaded module's import address table. patchImport checks the
 * DOS and NT headers, then walks the import descriptors. For each descriptor whose library name
 * matches, it reads the name table (OriginalFirstThunk) in step with the address table
 * (FirstThunk). The slot whose name matches receives the new address through storeInSlot. Image
 * bounds every read by SizeOfImage, and isReadable confirms each memory region of a range is
 * committed and readable before it is touched.
 */
#include "session/redirect/ImportPatch.h"

#include <cstring>

namespace {

constexpr DWORD ReadableProtections = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ
                                    | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;

// Walks the range one VirtualQuery region at a time, so a range spanning two regions fails if
// either is not readable; a size of 0 skips the loop and returns true.
bool isReadable(const void* address, size_t size)
{
    const char* at = static_cast<const char*>(address);
    const char* end = at + size;
    // A range whose end wraps past the top of the address space is rejected.
    if (end < at)
        return false;
    while (at < end) {
        MEMORY_BASIC_INFORMATION info;
        if (!VirtualQuery(at, &info, sizeof info) || info.State != MEM_COMMIT)
            return false;
        // A guard page would raise an exception on first read, so it counts as unreadable, like a
        // no-access page.
        if ((info.Protect & (PAGE_GUARD | PAGE_NOACCESS)) || !(info.Protect & ReadableProtections))
            return false;
        at = static_cast<const char*>(info.BaseAddress) + info.RegionSize;
    }
    return true;
}

// Folds only ASCII letters, which is all the import names and the wanted names are compared on.
char lowered(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// The loaded image, read only where its headers say it extends.
class Image {
public:
    Image(const char* base, DWORD size) : base_(base), size_(size) {}

    template <typename T>
    const T* at(DWORD rva, size_t count = 1) const
    {
        // rva is checked first, so size_ - rva cannot underflow. Example: size_ 0x1000, rva 0xFF8
        // and an 8-byte T with count 2 need 16 bytes where only 8 remain, so this returns null.
        if (rva >= size_ || count * sizeof(T) > size_t(size_ - rva))
            return nullptr;
        const char* address = base_ + rva;
        return isReadable(address, count * sizeof(T)) ? reinterpret_cast<const T*>(address) : nullptr;
    }

    // The NUL-terminated name at rva equals wanted, without regard to case.
    bool nameEquals(DWORD rva, const char* wanted) const
    {
        const size_t length = std::strlen(wanted);
        // Reads one byte past the wanted length, so a longer name with the same beginning (such as
        // a trailing extra character) fails at the terminator check.
        const char* name = at<char>(rva, length + 1);
        if (!name)
            return false;
        for (size_t i = 0; i < length; ++i) {
            if (lowered(name[i]) != lowered(wanted[i]))
                return false;
        }
        return name[length] == '\0';
    }

private:
    const char* base_;
    DWORD size_;
};

bool fail(QString& error, const char* text)
{
    error = QString::fromLatin1(text);
    return false;
}

// Changes protection only when the slot's current protection does not allow writing, and
// afterwards puts back the protection the change reported. The result of that restore is not
// checked, because the store has already happened.
bool storeInSlot(void** slot, void* newAddress, ProtectFunction protect)
{
    MEMORY_BASIC_INFORMATION info;
    if (!VirtualQuery(slot, &info, sizeof info))
        return false;
    const DWORD current = info.Protect;
    const DWORD writable = writableProtection(current);
    DWORD previous = current;
    // The range is the slot alone, so the change covers the slot's page and nothing else.
    if (writable != current && !protect(slot, sizeof(void*), writable, &previous))
        return false;
    // Other threads may call through the slot meanwhile: they see the old or the new address.
    InterlockedExchangePointer(slot, newAddress);
    if (writable != current) {
        DWORD ignored = 0;
        protect(slot, sizeof(void*), previous, &ignored);
    }
    return true;
}

} // namespace

// The low byte holds the base protection and the higher bits its modifiers, such as PAGE_NOCACHE,
// which are kept, while PAGE_GUARD is dropped. Example: PAGE_EXECUTE_READ with PAGE_NOCACHE
// becomes PAGE_EXECUTE_READWRITE with PAGE_NOCACHE, and PAGE_WRITECOPY is returned unchanged.
DWORD writableProtection(DWORD protection)
{
    const DWORD modifiers = protection & ~DWORD(0xFF) & ~DWORD(PAGE_GUARD);
    switch (protection & 0xFF) {
    case PAGE_NOACCESS:
    case PAGE_READONLY:
        return PAGE_READWRITE | modifiers;
    case PAGE_EXECUTE:
    case PAGE_EXECUTE_READ:
        return PAGE_EXECUTE_READWRITE | modifiers;
    default:
        return protection;
    }
}

bool patchImport(HMODULE module, const char* library, const char* function, void* newAddress, QString& error)
{
    // The real VirtualProtect is used outside of tests.
    return patchImport(module, library, function, newAddress, error, &VirtualProtect);
}

bool patchImport(HMODULE module, const char* library, const char* function, void* newAddress, QString& error,
                 ProtectFunction protect)
{
    if (!module)
        return fail(error, "null module handle specified");
    const char* base = reinterpret_cast<const char*>(module);
    // 64 bytes is the size of IMAGE_DOS_HEADER.
    if (!isReadable(base, 64))
        return fail(error, "MZ header verification failed");
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE)
        return fail(error, "MZ header verification failed");

    // The headers of this process's own architecture (a module of the other one is never loaded).
    if (dos->e_lfanew < 64 || dos->e_lfanew > 0x10000
        || !isReadable(base + dos->e_lfanew, sizeof(IMAGE_NT_HEADERS)))
        return fail(error, "PE image verification failed");
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    // Comparing the optional header's magic with this build's own magic rejects a module of the
    // other bitness, whose layout IMAGE_NT_HEADERS would misread.
    if (nt->Signature != IMAGE_NT_SIGNATURE || nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR_MAGIC)
        return fail(error, "PE image verification failed");

    if (nt->OptionalHeader.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_IMPORT
        || nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress == 0)
        return fail(error, "no import section found");
    const Image image(base, nt->OptionalHeader.SizeOfImage);
    const DWORD descriptors = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress;

    bool libraryFound = false;
    for (DWORD d = 0;; ++d) {
        // The descriptor array ends with an entry whose Name is 0; an unreadable or out-of-image
        // entry also ends the walk.
        const auto* descriptor = image.at<IMAGE_IMPORT_DESCRIPTOR>(descriptors + d * sizeof(IMAGE_IMPORT_DESCRIPTOR));
        if (!descriptor || descriptor->Name == 0)
            break;
        if (!image.nameEquals(descriptor->Name, library))
            continue;
        libraryFound = true;
        // Without a name table the names are gone (bound old-style imports): nothing to find here.
        const DWORD names = descriptor->OriginalFirstThunk;
        const DWORD addresses = descriptor->FirstThunk;
        if (names == 0 || addresses == 0)
            continue;
        // The two tables run in parallel, entry i of one matching entry i of the other, and both
        // end at a zero entry.
        for (DWORD i = 0;; ++i) {
            const auto* name = image.at<IMAGE_THUNK_DATA>(names + i * sizeof(IMAGE_THUNK_DATA));
            const auto* slot = image.at<IMAGE_THUNK_DATA>(addresses + i * sizeof(IMAGE_THUNK_DATA));
            if (!name || !slot || name->u1.AddressOfData == 0)
                break;
            if (IMAGE_SNAP_BY_ORDINAL(name->u1.Ordinal))
                continue;
            // By name: the entry is the address of a 2-byte hint followed by the name.
            if (ULONGLONG(name->u1.AddressOfData) + 2 > 0xFFFFFFFFull)
                continue;
            const DWORD hintName = DWORD(name->u1.AddressOfData);
            if (!image.nameEquals(hintName + 2, function))
                continue;
            // The slot lies in the address table, which holds one pointer per import, so it is
            // written as a void* in place.
            void** target = reinterpret_cast<void**>(const_cast<IMAGE_THUNK_DATA*>(slot));
            if (!storeInSlot(target, newAddress, protect))
                return fail(error, "virtual protect failed");
            return true;
        }
    }
    // libraryFound separates a library that is imported without this function from one that is not
    // imported at all.
    return fail(error, libraryFound ? "specified function is not imported" : "specified module is not imported");
}
