// The operating-system description from injected version facts (Windows 2000 to 11) and from the
// running system.
#include <gtest/gtest.h>

#include "UtilTestSupport.h"
#include "app/util/System.h"
#include "app/util/SystemLibrary.h"

namespace {

// Builds an NT-platform version whose defaults leave product info, suite mask and the R2 flag at
// zero and the service pack empty, so each row sets only what its case depends on.
OsVersion nt(DWORD major, DWORD minor, DWORD build, BYTE type, WORD arch, DWORD product = 0,
             WORD suites = 0, const char* sp = "", int r2 = 0) {
    OsVersion v;
    v.platformId = VER_PLATFORM_WIN32_NT;
    v.major = major;
    v.minor = minor;
    v.build = build;
    v.productType = type;
    v.architecture = arch;
    v.productInfo = product;
    v.suiteMask = suites;
    v.servicePack = QString::fromLatin1(sp);
    v.serverR2 = r2;
    return v;
}

// Short names keep each table row on one or two lines.
const BYTE kWs = VER_NT_WORKSTATION;
const BYTE kSrv = VER_NT_SERVER;
const WORD kX86 = PROCESSOR_ARCHITECTURE_INTEL;
const WORD kX64 = PROCESSOR_ARCHITECTURE_AMD64;
const WORD kIa64 = PROCESSOR_ARCHITECTURE_IA64;

struct Row {
    OsVersion version;
    const char* text;
};

// Major and minor version pick the family, and the product type splits workstation from server.
// For 5.x the suite mask picks the edition, and from 6.0 the product info value does; 0 adds no
// edition. A service pack goes before the build. A ", 32-bit" or ", 64-bit" suffix appears only
// from 6.0 on and only for x86 or x64. Within 10.0 the build decides: 21996 is still 10 and 22000
// is 11, and the server builds 14393, 17763, 20348 and 26100 map to 2016, 2019, 2022 and 2025.
TEST(SystemDescription, ProductTableFromXpTo11) {
    const Row rows[] = {
        {nt(5, 0, 2195, kWs, kX86, 0, 0, "Service Pack 4"),
         "Microsoft Windows 2000 Professional Service Pack 4 (build 2195)"},
        {nt(5, 0, 2195, kSrv, kX86, 0, VER_SUITE_ENTERPRISE),
         "Microsoft Windows 2000 Advanced Server (build 2195)"},
        {nt(5, 1, 2600, kWs, kX86, 0, VER_SUITE_PERSONAL, "Service Pack 3"),
         "Microsoft Windows XP Home Edition Service Pack 3 (build 2600)"},
        {nt(5, 1, 2600, kWs, kX86), "Microsoft Windows XP Professional (build 2600)"},
        {nt(5, 2, 3790, kWs, kX64, 0, 0, "Service Pack 2"),
         "Microsoft Windows XP Professional x64 Edition Service Pack 2 (build 3790)"},
        {nt(5, 2, 3790, kSrv, kX86), "Microsoft Windows Server 2003, Standard Edition (build 3790)"},
        {nt(5, 2, 3790, kSrv, kX86, 0, VER_SUITE_BLADE),
         "Microsoft Windows Server 2003, Web Edition (build 3790)"},
        {nt(5, 2, 3790, kSrv, kX64, 0, VER_SUITE_DATACENTER, "", 1),
         "Microsoft Windows Server 2003 R2, Datacenter x64 Edition (build 3790)"},
        {nt(5, 2, 3790, kSrv, kIa64, 0, VER_SUITE_ENTERPRISE),
         "Microsoft Windows Server 2003, Enterprise Edition for Itanium-based Systems (build 3790)"},
        {nt(5, 2, 3790, kSrv, kX86, 0, VER_SUITE_STORAGE_SERVER),
         "Microsoft Windows Storage Server 2003 Standard Edition (build 3790)"},
        {nt(6, 0, 6002, kWs, kX86, 1, 0, "Service Pack 2"),
         "Microsoft Windows Vista Ultimate Edition Service Pack 2 (build 6002), 32-bit"},
        {nt(6, 0, 6001, kSrv, kX64, 8),
         "Microsoft Windows Server 2008 Datacenter Edition (build 6001), 64-bit"},
        {nt(6, 1, 7601, kWs, kX64, 3, 0, "Service Pack 1"),
         "Microsoft Windows 7 Home Premium Edition Service Pack 1 (build 7601), 64-bit"},
        {nt(6, 1, 7601, kSrv, kX64, 7),
         "Microsoft Windows Server 2008 R2 Standard Edition (build 7601), 64-bit"},
        // The versions after Windows 7 used to show an empty product name.
        {nt(6, 2, 9200, kWs, kX64, 0x30), "Microsoft Windows 8 Professional (build 9200), 64-bit"},
        {nt(6, 2, 9200, kSrv, kX64, 7),
         "Microsoft Windows Server 2012 Standard Edition (build 9200), 64-bit"},
        {nt(6, 3, 9600, kWs, kX86, 0x65), "Microsoft Windows 8.1 Home (build 9600), 32-bit"},
        {nt(6, 3, 9600, kSrv, kX64), "Microsoft Windows Server 2012 R2 (build 9600), 64-bit"},
        {nt(10, 0, 19045, kWs, kX64, 0x30),
         "Microsoft Windows 10 Professional (build 19045), 64-bit"},
        {nt(10, 0, 21996, kWs, kX64, 4),
         "Microsoft Windows 10 Enterprise Edition (build 21996), 64-bit"},
        {nt(10, 0, 22000, kWs, kX64, 0x30),
         "Microsoft Windows 11 Professional (build 22000), 64-bit"},
        {nt(10, 0, 22631, kWs, kX64, 0x65), "Microsoft Windows 11 Home (build 22631), 64-bit"},
        {nt(10, 0, 14393, kSrv, kX64, 7),
         "Microsoft Windows Server 2016 Standard Edition (build 14393), 64-bit"},
        {nt(10, 0, 17763, kSrv, kX64), "Microsoft Windows Server 2019 (build 17763), 64-bit"},
        {nt(10, 0, 20348, kSrv, kX64, 8),
         "Microsoft Windows Server 2022 Datacenter Edition (build 20348), 64-bit"},
        {nt(10, 0, 26100, kSrv, kX64), "Microsoft Windows Server 2025 (build 26100), 64-bit"},
        // Other processors get no bitness.
        {nt(10, 0, 22631, kWs, PROCESSOR_ARCHITECTURE_ARM64, 0x30),
         "Microsoft Windows 11 Professional (build 22631)"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(describeOs(row.version).toStdString(), row.text);
}

TEST(SystemInit, UnsupportedVersionsStayUnknown) {
    // System is a singleton, so each Init here changes the state that later tests see.
    System& system = System::instance();
    const OsVersion unsupported[] = {nt(4, 0, 1381, kWs, kX86), nt(3, 51, 1057, kWs, kX86)};
    for (OsVersion v : unsupported) {
        LogRecorder log;
        // Versions 4.0 and 3.51 give "Unknown", a major version of -1, and a log line under the
        // "OS" category.
        system.Init(v);
        EXPECT_EQ(system.osDescription(), QString("Unknown"));
        EXPECT_EQ(system.majorVersion(), -1);
        EXPECT_TRUE(log.contains("\"OS\")")) << log.text().toStdString();
        EXPECT_TRUE(log.contains("System::Init() - Windows version not supported."));
    }
    OsVersion windows9x = nt(5, 0, 0, kWs, kX86);
    // The non-NT platform id alone makes the version unsupported, even with major 5.
    windows9x.platformId = VER_PLATFORM_WIN32_WINDOWS;
    system.Init(windows9x);
    EXPECT_EQ(system.osDescription(), QString("Unknown"));

    system.Init(nt(10, 0, 22631, kWs, kX64, 0x30));
    EXPECT_EQ(system.majorVersion(), 10);
    // The free osDescription() reads the same singleton that Init just set.
    EXPECT_EQ(osDescription(), QString("Microsoft Windows 11 Professional (build 22631), 64-bit"));
    // Restores the running system's values, which SystemInit.RunningSystem relies on.
    system.Init(readOsVersion());
}

// The running system (Wine reports a Windows 10 by default): a supported description with this
// process's real build number.
TEST(SystemInit, RunningSystem) {
    // Reads the running system, which must be NT and x64. The singleton's description must carry
    // this same build number.
    const OsVersion v = readOsVersion();
    EXPECT_EQ(v.platformId, DWORD(VER_PLATFORM_WIN32_NT));
    EXPECT_GE(v.major, 5u);
    EXPECT_EQ(v.architecture, kX64);
    const QString text = System::instance().osDescription();
    EXPECT_TRUE(text.startsWith("Microsoft Windows ")) << text.toStdString();
    EXPECT_TRUE(text.contains(QString("(build %1)").arg(v.build))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(", 64-bit")) << text.toStdString();
    EXPECT_EQ(System::instance().majorVersion(), int(v.major));
}

} // namespace

namespace {

TEST(SystemLibrary, EntryPointsLookedUpOnce) {
    SystemLibrary& shell = SystemLibrary::shell32();
    // Repeated lookups of the same name return the same pointer, and it equals GetProcAddress on
    // the loaded module. An unknown name gives nullptr.
    const FARPROC first = shell.proc("SHGetPropertyStoreForWindow");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, shell.proc("SHGetPropertyStoreForWindow"));
    EXPECT_EQ(first, GetProcAddress(GetModuleHandleW(L"shell32.dll"), "SHGetPropertyStoreForWindow"));
    EXPECT_EQ(shell.proc("NoSuchEntryPointAnywhere"), nullptr);
    EXPECT_NE(SystemLibrary::crypt32().proc("CryptProtectData"), nullptr);
    EXPECT_NE(SystemLibrary::advapi32().proc("RegOpenKeyExW"), nullptr);
    // Each accessor returns one shared object rather than a new one per call.
    EXPECT_EQ(&SystemLibrary::crypt32(), &SystemLibrary::crypt32());
}

} // namespace
