#pragma once
// Test support: puts a function of the test's own in place of one that the test program imports
// from a system DLL (its import address table slot), so that a test can stand between the product
// code linked into the program and the system, for example to let a new thread run first.
#include <windows.h>

#include <cstring>

// The slot through which the module calls the function of the library (case ignored in the
// library's name); null when the module imports no such function by name.
inline void** FindImportSlot(HMODULE module, const char* library, const char* function)
{
    BYTE* const base = reinterpret_cast<BYTE*>(module);
    const IMAGE_DOS_HEADER* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const IMAGE_NT_HEADERS* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (!imports.VirtualAddress)
        return nullptr;
    for (auto* entry = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); entry->Name;
         ++entry) {
        if (_stricmp(reinterpret_cast<const char*>(base + entry->Name), library) != 0)
            continue;
        const DWORD namesRva = entry->OriginalFirstThunk ? entry->OriginalFirstThunk : entry->FirstThunk;
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + namesRva);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->FirstThunk);
        for (; names->u1.AddressOfData; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                continue;
            auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (strcmp(reinterpret_cast<const char*>(byName->Name), function) == 0)
                return reinterpret_cast<void**>(&slots->u1.Function);
        }
    }
    return nullptr;
}

// The replacement stands in the test program's slot while the object lives.
class ImportHook {
public:
    ImportHook(const char* library, const char* function, void* replacement)
        : m_slot(FindImportSlot(GetModuleHandleW(nullptr), library, function))
    {
        if (m_slot) {
            m_original = *m_slot;
            Store(replacement);
        }
    }
    ~ImportHook()
    {
        if (m_slot)
            Store(m_original);
    }
    ImportHook(const ImportHook&) = delete;
    ImportHook& operator=(const ImportHook&) = delete;

    bool Installed() const { return m_slot != nullptr; }
    // The system's function, for the replacement to call.
    void* Original() const { return m_original; }

private:
    void Store(void* address)
    {
        DWORD previous = 0;
        VirtualProtect(m_slot, sizeof(void*), PAGE_READWRITE, &previous);
        InterlockedExchangePointer(m_slot, address);
        VirtualProtect(m_slot, sizeof(void*), previous, &previous);
    }

    void** m_slot = nullptr;
    void* m_original = nullptr;
};
