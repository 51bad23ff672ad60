/*
 * Builds a readable name of the running Windows version and keeps it for the process.
 * readOsVersion collects the version numbers, suite and product type, processor architecture,
 * service pack and product type code from the system; describeOs composes them into "Microsoft",
 * the product, the edition, the service pack, the build and the bitness. The product helpers split
 * the work by major version, and the build number decides between the releases that all report
 * 10.0. System::instance reads the version and runs Init once, on first use, and osDescription
 * reads the description from that instance.
 */
#include "app/util/System.h"

#include "app/log/LogCategory.h"

namespace {

bool has(WORD suites, WORD flag) { return (suites & flag) != 0; }

// Maps the product type code from GetProductInfo to the edition appended after the product name;
// any unlisted code gives an empty text, which simplified() later absorbs.
const char* edition(DWORD type) {
    switch (type) {
    case 1: return "Ultimate Edition";
    case 2: return "Home Basic Edition";
    case 3: return "Home Premium Edition";
    case 4: return "Enterprise Edition";
    case 6: return "Business Edition";
    case 7: return "Standard Edition";
    case 8: return "Datacenter Edition";
    case 9: return "Small Business Server";
    case 10: return "Enterprise Edition";
    case 11: return "Starter Edition";
    case 12: return "Datacenter Edition (core installation)";
    case 13: return "Standard Edition (core installation)";
    case 14: return "Enterprise Edition (core installation)";
    case 15: return "Enterprise Edition for Itanium-based Systems";
    case 17: return "Web Server Edition";
    case 18: return "Cluster Server Edition";
    case 25: return "Small Business Server Premium Edition";
    // The editions most Windows 7 to 11 machines report, which the older list lacks.
    case 0x30: return "Professional";
    case 0x65: return "Home";
    default: return "";
    }
}

// Windows 10 and 11, and their server releases, all report version 10.0: the build decides.
QString product10(const OsVersion& v, bool workstation) {
    // A workstation at build 22631 reads "Windows 11 "; a server at build 20348 reads "Windows
    // Server 2022 ".
    if (workstation)
        return v.build >= 22000 ? "Windows 11 " : "Windows 10 ";
    if (v.build >= 26100)
        return "Windows Server 2025 ";
    if (v.build >= 20348)
        return "Windows Server 2022 ";
    if (v.build >= 17763)
        return "Windows Server 2019 ";
    return "Windows Server 2016 ";
}

QString product6(const OsVersion& v, bool workstation) {
    // Minor 3 and anything above it fall to 8.1 or 2012 R2.
    switch (v.minor) {
    case 0: return workstation ? "Windows Vista " : "Windows Server 2008 ";
    case 1: return workstation ? "Windows 7 " : "Windows Server 2008 R2 ";
    case 2: return workstation ? "Windows 8 " : "Windows Server 2012 ";
    default: return workstation ? "Windows 8.1 " : "Windows Server 2012 R2 ";
    }
}

QString product52(const OsVersion& v, bool workstation) {
    QString text;
    // The R2 metric is checked first, so an R2 storage or home server is named "Windows Server
    // 2003 R2, ".
    if (v.serverR2 != 0)
        text = "Windows Server 2003 R2, ";
    else if (has(v.suiteMask, VER_SUITE_STORAGE_SERVER))
        text = "Windows Storage Server 2003";
    else if (has(v.suiteMask, VER_SUITE_WH_SERVER))
        text = "Windows Home Server";
    else if (workstation && v.architecture == PROCESSOR_ARCHITECTURE_AMD64)
        text = "Windows XP Professional x64 Edition";
    else
        text = "Windows Server 2003, ";
    if (workstation)
        return text;
    // "Windows Storage Server 2003" and "Windows Home Server" end without a separator.
    text += QLatin1Char(' ');
    const bool datacenter = has(v.suiteMask, VER_SUITE_DATACENTER);
    const bool enterprise = has(v.suiteMask, VER_SUITE_ENTERPRISE);
    // An Itanium system with neither the datacenter nor the enterprise suite gets no edition, only
    // the blank, which describeOs trims.
    if (v.architecture == PROCESSOR_ARCHITECTURE_IA64) {
        if (datacenter)
            text += "Datacenter Edition for Itanium-based Systems";
        else if (enterprise)
            text += "Enterprise Edition for Itanium-based Systems";
    } else if (v.architecture == PROCESSOR_ARCHITECTURE_AMD64) {
        text += datacenter ? "Datacenter x64 Edition"
                           : enterprise ? "Enterprise x64 Edition" : "Standard x64 Edition";
    } else if (has(v.suiteMask, VER_SUITE_COMPUTE_SERVER)) {
        text += "Compute Cluster Edition";
    } else if (datacenter) {
        text += "Datacenter Edition";
    } else if (enterprise) {
        text += "Enterprise Edition";
    } else if (has(v.suiteMask, VER_SUITE_BLADE)) {
        text += "Web Edition";
    } else {
        text += "Standard Edition";
    }
    return text;
}

QString product5(const OsVersion& v, bool workstation) {
    // 5.1 is XP whatever the product type.
    if (v.minor == 1)
        return QString("Windows XP ") +
               (has(v.suiteMask, VER_SUITE_PERSONAL) ? "Home Edition" : "Professional");
    if (v.minor == 2)
        return product52(v, workstation);
    if (workstation)
        return "Windows 2000 Professional";
    return QString("Windows 2000 ") + (has(v.suiteMask, VER_SUITE_DATACENTER) ? "Datacenter Server"
                                       : has(v.suiteMask, VER_SUITE_ENTERPRISE) ? "Advanced Server"
                                                                                : "Server");
}

} // namespace

QString describeOs(const OsVersion& v) {
    // The same rule as System::Init: non-NT platforms and NT 4 or older are not described.
    if (v.platformId != VER_PLATFORM_WIN32_NT || v.major <= 4)
        return QStringLiteral("Unknown");
    const bool workstation = v.productType == VER_NT_WORKSTATION;
    QString text = QStringLiteral("Microsoft ");
    if (v.major >= 10)
        text += product10(v, workstation);
    else if (v.major == 6)
        text += product6(v, workstation);
    else
        text += product5(v, workstation);
    // productInfo is only read for major 6 or above, so older systems take their edition from the
    // suite text instead.
    if (v.major >= 6)
        text += QString::fromLatin1(edition(v.productInfo));
    if (!v.servicePack.isEmpty())
        text += QLatin1Char(' ') + v.servicePack;
    // Major 10, build 22631, workstation, product type 0x30, AMD64 and no service pack give
    // "Microsoft Windows 11 Professional (build 22631), 64-bit".
    text += QString(" (build %1)").arg(v.build);
    // Version 5 systems get no bitness suffix; the XP x64 and 2003 x64 names carry it already.
    if (v.major > 5) {
        if (v.architecture == PROCESSOR_ARCHITECTURE_AMD64)
            text += ", 64-bit";
        else if (v.architecture == PROCESSOR_ARCHITECTURE_INTEL)
            text += ", 32-bit";
    }
    // Products without an edition end in a blank; one blank between words is enough.
    return text.simplified();
}

OsVersion readOsVersion() {
    OsVersion v;
    OSVERSIONINFOEXW info = {};
    info.dwOSVersionInfoSize = sizeof info;
    using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOEXW*);
    // RtlGetVersion reports the real version, while GetVersionEx can report an older one to a
    // program whose manifest does not declare the newer Windows; it is looked up at run time, and
    // 0 means success.
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    auto rtlGetVersion = ntdll ? reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void*>(
                                     GetProcAddress(ntdll, "RtlGetVersion")))
                               : nullptr;
    if (!rtlGetVersion || rtlGetVersion(&info) != 0) {
        // The structure is cleared and its size set again before the fallback, so no field from
        // the failed call survives.
        info = {};
        info.dwOSVersionInfoSize = sizeof info;
        if (!GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info)))
            return v;
    }
    v.platformId = info.dwPlatformId;
    v.major = info.dwMajorVersion;
    v.minor = info.dwMinorVersion;
    v.build = info.dwBuildNumber;
    v.servicePack = QString::fromWCharArray(info.szCSDVersion);
    v.productType = info.wProductType;
    v.suiteMask = info.wSuiteMask;
    // SM_SERVERR2 is non-zero only on Windows Server 2003 R2.
    v.serverR2 = GetSystemMetrics(SM_SERVERR2);

    SYSTEM_INFO si = {};
    using NativeInfoFn = void(WINAPI*)(SYSTEM_INFO*);
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    auto native = kernel ? reinterpret_cast<NativeInfoFn>(reinterpret_cast<void*>(
                               GetProcAddress(kernel, "GetNativeSystemInfo")))
                         : nullptr;
    // GetNativeSystemInfo reports the machine's architecture even to a 32-bit process running
    // under WOW64, where GetSystemInfo would report x86.
    if (native)
        native(&si);
    else
        GetSystemInfo(&si);
    v.architecture = si.wProcessorArchitecture;

    // GetProductInfo exists from major version 6 on, so it is looked up by name; when it is absent
    // or fails, productInfo keeps its default.
    if (v.major >= 6 && kernel) {
        using ProductInfoFn = BOOL(WINAPI*)(DWORD, DWORD, DWORD, DWORD, DWORD*);
        auto productInfo = reinterpret_cast<ProductInfoFn>(
            reinterpret_cast<void*>(GetProcAddress(kernel, "GetProductInfo")));
        DWORD type = 0;
        if (productInfo && productInfo(v.major, v.minor, 0, 0, &type))
            v.productInfo = type;
    }
    return v;
}

System& System::instance() {
    static System system;
    // A function-local static initialiser runs Init exactly once, after the object is built, and
    // C++11 makes that first call thread-safe; the comma expression only gives the static a value.
    static const bool initialised = (system.Init(readOsVersion()), true);
    (void)initialised;
    return system;
}

void System::Init(const OsVersion& version) {
    // A major of -1 marks an unsupported system to anyone who reads major_.
    if (version.platformId != VER_PLATFORM_WIN32_NT || version.major <= 4) {
        qDebug() << LogOS << "System::Init() - Windows version not supported.";
        description_ = QStringLiteral("Unknown");
        major_ = -1;
        return;
    }
    major_ = int(version.major);
    description_ = describeOs(version);
}

// The first call reads the system version through System::instance.
QString osDescription() { return System::instance().osDescription(); }
