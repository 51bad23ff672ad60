// The import-table patch on images built in memory (every fault a loaded module could show) and on
// a real library whose table imports by ordinal before by name.
#include "session/redirect/ImportPatch.h"

#include "SyntheticImage.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Calls through a patched slot land here, so the returned value shows whether a slot was replaced.
int replacementValue = 0;
int replacement() { return replacementValue; }
// The address written into a patched slot.
void* const NewAddress = reinterpret_cast<void*>(&replacement);

// Two descriptors; ntdll's slots are an ordinal entry, NtClose, NtOpenKey and NtOpenKey again, so
// slot(1, 2) is the first NtOpenKey and slot(1, 3) its duplicate.
const std::vector<ImportLibrary> NtdllAfterAnOrdinal = {
    {"kernel32.dll", {{0, "CloseHandle"}}},
    {"ntdll.dll", {{7, ""}, {0, "NtClose"}, {0, "NtOpenKey"}, {0, "NtOpenKey"}}},
};

TEST(PatchImport, ReplacesTheNamedSlotAfterAnOrdinalOneWithoutRegardToCase)
{
    struct Case {
        const char* library;
        const char* function;
    };
    // The library and the function are matched regardless of case, tried here in three spellings.
    const Case cases[] = {{"ntdll.dll", "NtOpenKey"}, {"NTDLL.DLL", "ntopenkey"}, {"NtDll.Dll", "NTOPENKEY"}};
    for (const Case& c : cases) {
        // A fresh image each time, because the patch writes into it.
        SyntheticImage image(NtdllAfterAnOrdinal);
        QString error;
        ASSERT_TRUE(patchImport(image.module(), c.library, c.function, NewAddress, error)) << error.toStdString();
        EXPECT_EQ(*image.slot(1, 2), NewAddress) << c.library << " " << c.function;
        // Only the first match; the ordinal entry and the other names keep their addresses.
        EXPECT_EQ(*image.slot(1, 3), image.originalOf(image.slot(1, 3)));
        EXPECT_EQ(*image.slot(1, 0), image.originalOf(image.slot(1, 0)));
        EXPECT_EQ(*image.slot(1, 1), image.originalOf(image.slot(1, 1)));
        EXPECT_EQ(*image.slot(0, 0), image.originalOf(image.slot(0, 0)));
    }
}

TEST(PatchImport, NamesWhatIsWrongWithTheModule)
{
    struct Case {
        const char* name;
        // Edits the headers of a built image before the patch is attempted.
        void (*fault)(IMAGE_DOS_HEADER*, IMAGE_NT_HEADERS*);
        const char* library;
        const char* function;
        const char* error;
    };
    // No fault: the image is sound and the lookup itself fails.
    auto none = [](IMAGE_DOS_HEADER*, IMAGE_NT_HEADERS*) {};
    // The expected error separates header checks from lookups: an import directory placed outside
    // the image is reported as a library not imported, and a name that is only a prefix of an
    // import does not match.
    const Case cases[] = {
        {"MZ", [](IMAGE_DOS_HEADER* d, IMAGE_NT_HEADERS*) { d->e_magic = 0x4d5a; }, "ntdll.dll", "NtOpenKey",
         "MZ header verification failed"},
        {"PE signature", [](IMAGE_DOS_HEADER*, IMAGE_NT_HEADERS* n) { n->Signature = 0x4550 | 0x10000; },
         "ntdll.dll", "NtOpenKey", "PE image verification failed"},
        {"headers beyond the mapping", [](IMAGE_DOS_HEADER* d, IMAGE_NT_HEADERS*) { d->e_lfanew = 0x7FFFFFF0; },
         "ntdll.dll", "NtOpenKey", "PE image verification failed"},
        {"negative header offset", [](IMAGE_DOS_HEADER* d, IMAGE_NT_HEADERS*) { d->e_lfanew = -8; }, "ntdll.dll",
         "NtOpenKey", "PE image verification failed"},
        {"other architecture", [](IMAGE_DOS_HEADER*, IMAGE_NT_HEADERS* n) { n->OptionalHeader.Magic ^= 0x0300; },
         "ntdll.dll", "NtOpenKey", "PE image verification failed"},
        {"no import directory",
         [](IMAGE_DOS_HEADER*, IMAGE_NT_HEADERS* n) { n->OptionalHeader.DataDirectory[1].VirtualAddress = 0; },
         "ntdll.dll", "NtOpenKey", "no import section found"},
        {"too few directories", [](IMAGE_DOS_HEADER*, IMAGE_NT_HEADERS* n) { n->OptionalHeader.NumberOfRvaAndSizes = 1; },
         "ntdll.dll", "NtOpenKey", "no import section found"},
        {"import directory outside the image",
         [](IMAGE_DOS_HEADER*, IMAGE_NT_HEADERS* n) { n->OptionalHeader.DataDirectory[1].VirtualAddress = 0x00F00000; },
         "ntdll.dll", "NtOpenKey", "specified module is not imported"},
        {"library not imported", none, "advapi32.dll", "NtOpenKey", "specified module is not imported"},
        {"library name is a prefix only", none, "ntdll", "NtOpenKey", "specified module is not imported"},
        {"function not imported", none, "ntdll.dll", "NtOpenKeyEx", "specified function is not imported"},
        {"function name is a prefix only", none, "ntdll.dll", "NtOpen", "specified function is not imported"},
    };
    for (const Case& c : cases) {
        SyntheticImage image(NtdllAfterAnOrdinal);
        image.changeHeaders(c.fault);
        QString error;
        EXPECT_FALSE(patchImport(image.module(), c.library, c.function, NewAddress, error)) << c.name;
        EXPECT_EQ(error.toStdString(), c.error) << c.name;
        // A refused patch leaves the NtOpenKey slot at its original address.
        EXPECT_EQ(*image.slot(1, 2), image.originalOf(image.slot(1, 2))) << c.name;
    }
    QString error;
    // A null module is refused with its own message before any header is read.
    EXPECT_FALSE(patchImport(nullptr, "ntdll.dll", "NtOpenKey", NewAddress, error));
    EXPECT_EQ(error, QStringLiteral("null module handle specified"));
}

TEST(PatchImport, UnreadableHeadersAreRefusedNotRead)
{
    SyntheticImage image(NtdllAfterAnOrdinal);
    // With the first page unreadable, the header check reports the MZ failure instead of faulting
    // on the read.
    image.protect(0, PAGE_NOACCESS);
    QString error;
    EXPECT_FALSE(patchImport(image.module(), "ntdll.dll", "NtOpenKey", NewAddress, error));
    EXPECT_EQ(error, QStringLiteral("MZ header verification failed"));

    SyntheticImage names(NtdllAfterAnOrdinal);
    names.protect(1, PAGE_NOACCESS); // descriptors and names
    EXPECT_FALSE(patchImport(names.module(), "ntdll.dll", "NtOpenKey", NewAddress, error));
    // Unreadable descriptors and names are treated as no matching library.
    EXPECT_EQ(error, QStringLiteral("specified module is not imported"));
}

TEST(PatchImport, OrdinalOnlyImportIsNotFoundByName)
{
    // Both entries are imported by ordinal and carry no name, so no name lookup can match them.
    SyntheticImage image({{"target.dll", {{1, ""}, {2, ""}}}});
    QString error;
    EXPECT_FALSE(patchImport(image.module(), "target.dll", "TargetByOrdinal", NewAddress, error));
    EXPECT_EQ(error, QStringLiteral("specified function is not imported"));
}

TEST(PatchImport, FunctionInASecondDescriptorOfTheSameLibraryIsFound)
{
    // Two descriptors name the same library in different case; the search goes on to the second
    // one, where NtOpenKey sits at slot(1, 0).
    SyntheticImage image({{"ntdll.dll", {{0, "NtClose"}}}, {"NTDLL.dll", {{0, "NtOpenKey"}}}});
    QString error;
    ASSERT_TRUE(patchImport(image.module(), "ntdll.dll", "NtOpenKey", NewAddress, error)) << error.toStdString();
    EXPECT_EQ(*image.slot(1, 0), NewAddress);
}

// One call seen by recordingProtect: the address, the size and the requested protection.
struct ProtectCall {
    void* address;
    SIZE_T size;
    DWORD protection;
};
std::vector<ProtectCall> protectCalls;
// When set, recordingProtect fails with ERROR_ACCESS_DENIED without touching the page.
bool failProtect = false;

// Has VirtualProtect's signature, so patchImport can take it as its protect function; each call is
// recorded before it is passed on or refused.
BOOL WINAPI recordingProtect(LPVOID address, SIZE_T size, DWORD protection, PDWORD previous)
{
    protectCalls.push_back({address, size, protection});
    if (failProtect) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return VirtualProtect(address, size, protection, previous);
}

TEST(PatchImport, OnlyTheSlotsPageIsMadeWritableKeepingExecuteAndIsRestored)
{
    struct Case {
        DWORD tableProtection;
        DWORD writable; // 0: no change needed
    };
    // Read-only tables need a writable form that keeps execute where it was; tables that are
    // already writable are patched with no protection call at all.
    const Case cases[] = {
        {PAGE_EXECUTE_READ, PAGE_EXECUTE_READWRITE},
        {PAGE_READONLY, PAGE_READWRITE},
        {PAGE_READWRITE, 0},
        {PAGE_EXECUTE_READWRITE, 0},
    };
    for (const Case& c : cases) {
        SyntheticImage image(NtdllAfterAnOrdinal, c.tableProtection);
        protectCalls.clear();
        failProtect = false;
        QString error;
        ASSERT_TRUE(patchImport(image.module(), "ntdll.dll", "NtOpenKey", NewAddress, error, &recordingProtect))
            << error.toStdString();
        EXPECT_EQ(*image.slot(1, 2), NewAddress);
        // Page 2 holds the import table in these images, and page 3 follows it.
        EXPECT_EQ(image.protectionOfPage(2), c.tableProtection) << "restored";
        EXPECT_EQ(image.protectionOfPage(3), DWORD(PAGE_EXECUTE_READ)) << "the neighbour page untouched";
        if (!c.writable) {
            EXPECT_TRUE(protectCalls.empty()) << c.tableProtection;
            continue;
        }
        // Exactly two calls: one makes the slot writable, the other puts the old protection back.
        ASSERT_EQ(protectCalls.size(), 2u) << c.tableProtection;
        EXPECT_EQ(protectCalls[0].address, static_cast<void*>(image.slot(1, 2)));
        // Asking for sizeof(void*) at the slot's address keeps the change to the page that holds
        // the slot.
        EXPECT_EQ(protectCalls[0].size, sizeof(void*)) << "the slot alone, so its page alone";
        EXPECT_EQ(protectCalls[0].protection, c.writable);
        EXPECT_EQ(protectCalls[1].protection, c.tableProtection);
    }
}

TEST(PatchImport, FailedProtectionChangeLeavesTheSlot)
{
    SyntheticImage image(NtdllAfterAnOrdinal, PAGE_EXECUTE_READ);
    protectCalls.clear();
    failProtect = true;
    QString error;
    EXPECT_FALSE(patchImport(image.module(), "ntdll.dll", "NtOpenKey", NewAddress, error, &recordingProtect));
    // Reset right after the call, so no later test inherits the failing protect.
    failProtect = false;
    EXPECT_EQ(error, QStringLiteral("virtual protect failed"));
    // The slot and its page keep their state when the protection cannot be changed.
    EXPECT_EQ(*image.slot(1, 2), image.originalOf(image.slot(1, 2)));
    EXPECT_EQ(image.protectionOfPage(2), DWORD(PAGE_EXECUTE_READ));
}

TEST(PatchImport, WritableProtectionKeepsExecuteAndModifiers)
{
    // A writable form keeps execute and PAGE_NOCACHE, drops PAGE_GUARD, and leaves write-copy and
    // already writable pages as they are; PAGE_EXECUTE_READ | PAGE_NOCACHE, for example, becomes
    // PAGE_EXECUTE_READWRITE | PAGE_NOCACHE.
    const struct {
        DWORD in, out;
    } cases[] = {
        {PAGE_READONLY, PAGE_READWRITE},
        {PAGE_EXECUTE, PAGE_EXECUTE_READWRITE},
        {PAGE_EXECUTE_READ, PAGE_EXECUTE_READWRITE},
        {PAGE_EXECUTE_READ | PAGE_NOCACHE, PAGE_EXECUTE_READWRITE | PAGE_NOCACHE},
        {PAGE_READONLY | PAGE_GUARD, PAGE_READWRITE},
        {PAGE_READWRITE, PAGE_READWRITE},
        {PAGE_WRITECOPY, PAGE_WRITECOPY},
        {PAGE_EXECUTE_WRITECOPY, PAGE_EXECUTE_WRITECOPY},
        {PAGE_EXECUTE_READWRITE, PAGE_EXECUTE_READWRITE},
    };
    for (const auto& c : cases)
        EXPECT_EQ(writableProtection(c.in), c.out) << std::hex << c.in;
}

using Call = int (*)();

TEST(PatchImport, RealLibraryImportingByOrdinalBeforeByName)
{
    // The two exported calls of the fixture library return 1 and 2 before any patch.
    HMODULE fixture = LoadLibraryW(L"vekclient_redirect_fixture.dll");
    ASSERT_NE(fixture, nullptr) << GetLastError();
    const auto callByOrdinal = reinterpret_cast<Call>(GetProcAddress(fixture, "CallByOrdinal"));
    const auto callNamed = reinterpret_cast<Call>(GetProcAddress(fixture, "CallNamed"));
    ASSERT_TRUE(callByOrdinal && callNamed);
    EXPECT_EQ(callByOrdinal(), 1);
    EXPECT_EQ(callNamed(), 2);

    QString error;
    // The import reached by ordinal has no name to match, so it cannot be patched by name.
    EXPECT_FALSE(patchImport(fixture, "vekclient_redirect_target.dll", "TargetByOrdinal", NewAddress, error));
    EXPECT_EQ(error, QStringLiteral("specified function is not imported"));

    // Set before patching, so the patched call returns a value that neither original call returns.
    replacementValue = 42;
    ASSERT_TRUE(patchImport(fixture, "VEKCLIENT_REDIRECT_TARGET.DLL", "targetnamed", NewAddress, error))
        << error.toStdString();
    EXPECT_EQ(callNamed(), 42) << "the call goes through the patched slot";
    EXPECT_EQ(callByOrdinal(), 1) << "the ordinal slot before it is unchanged";
    FreeLibrary(fixture);
}

} // namespace
