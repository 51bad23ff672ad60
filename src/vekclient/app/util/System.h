#pragma once
// The operating system's description ("Microsoft Windows 11 Professional (build 22631), 64-bit")
// and major version, read once per process. The version facts come in an OsVersion record so
// that every row of the product table can be checked without running on that Windows.
#include <QString>
#include <windows.h>

struct OsVersion {
    DWORD platformId = 0;         // VER_PLATFORM_WIN32_NT for every supported system
    DWORD major = 0;
    DWORD minor = 0;
    DWORD build = 0;
    QString servicePack;          // e.g. "Service Pack 1"; empty for none
    BYTE productType = 0;         // VER_NT_WORKSTATION (1), VER_NT_DOMAIN_CONTROLLER, VER_NT_SERVER
    WORD suiteMask = 0;           // VER_SUITE_*
    int serverR2 = 0;             // GetSystemMetrics(SM_SERVERR2)
    WORD architecture = 0;        // PROCESSOR_ARCHITECTURE_*
    DWORD productInfo = 0;        // GetProductInfo's type; 0 when not asked or unknown
};

// The version of the running system. The version is read from ntdll's RtlGetVersion: the
// GetVersionExW answer is capped at 6.2 for programs that do not declare later systems in their
// manifest, which would show Windows 10 and 11 as Windows 8.
OsVersion readOsVersion();
// "Unknown" for systems before Windows 2000 (and non-NT platforms).
QString describeOs(const OsVersion& version);

class System {
public:
    static System& instance();
    // Fills description and major version from the given facts (the first instance() reads the
    // running system's).
    void Init(const OsVersion& version);
    QString osDescription() const { return description_; }
    int majorVersion() const { return major_; }

private:
    System() = default;
    QString description_ = QStringLiteral("Unknown");
    int major_ = -1;
};

QString osDescription();
