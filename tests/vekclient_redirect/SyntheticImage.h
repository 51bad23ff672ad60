#pragma once
// A module image built in memory, laid out as the loader leaves one: headers, import descriptors
// with their name tables, and the import address table on a page of its own whose protection the
// test chooses. Its faults (bad signatures, missing directory) are set by the test.
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

struct ImportEntry {
    WORD ordinal;     // imported by ordinal when not 0
    std::string name; // imported by name otherwise
};

struct ImportLibrary {
    std::string name;
    std::vector<ImportEntry> entries;
};

class SyntheticImage {
public:
    static constexpr DWORD Page = 0x1000;
    static constexpr DWORD Pages = 4; // headers, descriptors and names, address table, a neighbour

    SyntheticImage(const std::vector<ImportLibrary>& libraries, DWORD tableProtection = PAGE_READWRITE)
    {
        base_ = static_cast<char*>(VirtualAlloc(nullptr, Pages * Page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base_);
        dos->e_magic = IMAGE_DOS_SIGNATURE;
        dos->e_lfanew = 0x80;
        nt()->Signature = IMAGE_NT_SIGNATURE;
        nt()->OptionalHeader.Magic = IMAGE_NT_OPTIONAL_HDR_MAGIC;
        nt()->OptionalHeader.SizeOfImage = Pages * Page;
        nt()->OptionalHeader.NumberOfRvaAndSizes = IMAGE_NUMBEROF_DIRECTORY_ENTRIES;
        nt()->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress = Page;

        // Descriptors first, then name tables, then hint/name entries and library names.
        DWORD descriptorRva = Page;
        DWORD next = Page + DWORD((libraries.size() + 1) * sizeof(IMAGE_IMPORT_DESCRIPTOR));
        DWORD slotRva = 2 * Page;
        for (const ImportLibrary& library : libraries) {
            auto* descriptor = at<IMAGE_IMPORT_DESCRIPTOR>(descriptorRva);
            descriptorRva += sizeof(IMAGE_IMPORT_DESCRIPTOR);
            const DWORD namesRva = next;
            next += DWORD((library.entries.size() + 1) * sizeof(IMAGE_THUNK_DATA));
            descriptor->OriginalFirstThunk = namesRva;
            descriptor->FirstThunk = slotRva;
            std::vector<void**> slots;
            for (size_t i = 0; i < library.entries.size(); ++i) {
                const ImportEntry& entry = library.entries[i];
                auto* name = at<IMAGE_THUNK_DATA>(namesRva + DWORD(i * sizeof(IMAGE_THUNK_DATA)));
                if (entry.ordinal) {
                    name->u1.Ordinal = IMAGE_ORDINAL_FLAG | entry.ordinal;
                } else {
                    name->u1.AddressOfData = next;
                    std::memcpy(base_ + next + 2, entry.name.c_str(), entry.name.size() + 1);
                    next += DWORD(2 + entry.name.size() + 2) & ~1u;
                }
                void** slot = at<void*>(slotRva);
                *slot = reinterpret_cast<void*>(uintptr_t(0x1000 + slotRva)); // recognisable "old" address
                slots.push_back(slot);
                slotRva += sizeof(IMAGE_THUNK_DATA);
            }
            slotRva += sizeof(IMAGE_THUNK_DATA); // the table's terminator
            descriptor->Name = next;
            std::memcpy(base_ + next, library.name.c_str(), library.name.size() + 1);
            next += DWORD(library.name.size() + 1);
            slots_.push_back(slots);
        }
        protect(0, PAGE_READONLY);
        protect(1, PAGE_READONLY);
        protect(2, tableProtection);
        protect(3, PAGE_EXECUTE_READ);
    }
    ~SyntheticImage() { VirtualFree(base_, 0, MEM_RELEASE); }
    SyntheticImage(const SyntheticImage&) = delete;
    SyntheticImage& operator=(const SyntheticImage&) = delete;

    HMODULE module() const { return reinterpret_cast<HMODULE>(base_); }
    void** slot(size_t library, size_t entry) const { return slots_.at(library).at(entry); }
    void* originalOf(void** slot) const { return reinterpret_cast<void*>(uintptr_t(0x1000 + (reinterpret_cast<char*>(slot) - base_))); }
    DWORD protectionOfPage(DWORD page) const
    {
        MEMORY_BASIC_INFORMATION info;
        VirtualQuery(base_ + page * Page, &info, sizeof info);
        return info.Protect;
    }

    // Changes a header field; the headers' page is writable only meanwhile.
    template <typename Change>
    void changeHeaders(Change change)
    {
        protect(0, PAGE_READWRITE);
        change(reinterpret_cast<IMAGE_DOS_HEADER*>(base_), nt());
        protect(0, PAGE_READONLY);
    }
    void protect(DWORD page, DWORD protection)
    {
        DWORD old = 0;
        VirtualProtect(base_ + page * Page, Page, protection, &old);
    }

private:
    template <typename T>
    T* at(DWORD rva) { return reinterpret_cast<T*>(base_ + rva); }
    IMAGE_NT_HEADERS* nt() { return at<IMAGE_NT_HEADERS>(0x80); }

    char* base_;
    std::vector<std::vector<void**>> slots_;
};
