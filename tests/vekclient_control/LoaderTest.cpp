// RdpControlLibrary against the stand-in control: the fault matrix, the exact-path rule, a second
// load, the version, the drive and device lists, and releasing the control before its library.
#include "app/control/DriveList.h"
#include "app/control/RdpControlLibrary.h"
#include "StandInSupport.h"

#include <QString>

#include <gtest/gtest.h>

using standintest::StandInSession;

namespace {

QString Q(const std::wstring& text) { return QString::fromStdWString(text); }

class LoaderTest : public ::testing::Test {
protected:
    // applicationDirPath needs the application object.
    static void SetUpTestSuite() { standintest::EnsureApplication(); }
    void TearDown() override { library.unload(); }
    RdpControlLibrary library;
};

struct FaultCase {
    const char* name;
    const wchar_t* faults;
    bool noExportBuild;
    bool result;
    bool loadedAfter;
    bool instance, client, nonScriptable, remoteProgram, redirection;
};

const FaultCase kFaultCases[] = {
    {"all present", L"", false, true, true, true, true, true, true, true},
    {"missing DllGetClassObject", L"", true, false, false, false, false, false, false, false},
    {"class object fails", L"classobject", false, false, false, false, false, false, false, false},
    // A success without a class object is a failure: start-up must not go on without a control.
    {"no class factory", L"nofactory", false, false, false, false, false, false, false, false},
    {"CreateInstance fails", L"createinstance", false, false, false, false, false, false, false, false},
    // Without the main interface the library stays loaded with its instance.
    {"no main interface", L"nomain", false, false, true, true, false, false, false, false},
    {"no optional interfaces", L"nooptional", false, true, true, true, true, false, false, false},
};

TEST_F(LoaderTest, FaultMatrix) {
    for (const FaultCase& c : kFaultCases) {
        SCOPED_TRACE(c.name);
        StandInSession session(L"matrix");
        session.SetFaults(c.faults);
        const std::wstring path = c.noExportBuild ? standintest::NoExportStandInPath() : standintest::StandInPath();
        RdpControlLibrary lib;
        EXPECT_EQ(lib.loadControlClass(Q(path), CLSID_MsRdpClient7NotSafeForScripting), c.result);
        EXPECT_EQ(lib.isLoaded(), c.loadedAfter);
        EXPECT_EQ(lib.instance() != nullptr, c.instance);
        EXPECT_EQ(lib.client() != nullptr, c.client);
        EXPECT_EQ(lib.nonScriptable() != nullptr, c.nonScriptable);
        EXPECT_EQ(lib.remoteProgram() != nullptr, c.remoteProgram);
        EXPECT_EQ(lib.redirectionInfo() != nullptr, c.redirection);
        if (!c.loadedAfter) {
            // Freed again: nothing of the library is left in the process.
            EXPECT_EQ(GetModuleHandleW(path.c_str()), nullptr);
        }
        EXPECT_TRUE(lib.unload());
        EXPECT_FALSE(lib.isLoaded());
        EXPECT_EQ(GetModuleHandleW(path.c_str()), nullptr);
    }
}

TEST_F(LoaderTest, MissingLibraryFails) {
    StandInSession session(L"missing");
    EXPECT_FALSE(library.loadControlClass(Q(standintest::ProgramFolder() + L"no-such-folder\\mstscax.dll"),
                                          CLSID_MsRdpClient7NotSafeForScripting));
    EXPECT_FALSE(library.isLoaded());
}

TEST_F(LoaderTest, SecondLoadFailsAndChangesNothing) {
    StandInSession session(L"second");
    ASSERT_TRUE(library.loadControlClass(Q(standintest::StandInPath()), CLSID_MsRdpClient7NotSafeForScripting));
    IUnknown* instance = library.instance();
    IMsRdpClient7* client = library.client();
    HMODULE module = library.module();
    EXPECT_FALSE(library.loadControlClass(Q(standintest::StandInPath()), CLSID_MsRdpClient7NotSafeForScripting));
    EXPECT_FALSE(library.load(QString()));
    EXPECT_EQ(library.instance(), instance);
    EXPECT_EQ(library.client(), client);
    EXPECT_EQ(library.module(), module);
}

// Without a path the library beside the program is loaded, and nothing else; with a path exactly
// that file, even when the program's folder holds one too.
TEST_F(LoaderTest, ExactPathRule) {
    StandInSession session(L"path");
    const std::wstring beside = standintest::ProgramFolder() + L"mstscax.dll";
    EXPECT_EQ(RdpControlLibrary::defaultLibraryPath().toStdWString(), beside);
    ASSERT_FALSE(standintest::FileExists(beside)) << "a stale copy is in the way";
    EXPECT_FALSE(library.load(QString())); // no search beyond the program's folder
    EXPECT_FALSE(library.isLoaded());

    ASSERT_TRUE(CopyFileW(standintest::StandInPath().c_str(), beside.c_str(), FALSE));
    ASSERT_TRUE(library.load(QString()));
    wchar_t loaded[MAX_PATH];
    DWORD n = GetModuleFileNameW(library.module(), loaded, MAX_PATH);
    EXPECT_EQ(_wcsicmp(std::wstring(loaded, n).c_str(), beside.c_str()), 0);
    library.unload();

    ASSERT_TRUE(library.load(Q(standintest::StandInPath())));
    n = GetModuleFileNameW(library.module(), loaded, MAX_PATH);
    EXPECT_EQ(_wcsicmp(std::wstring(loaded, n).c_str(), standintest::StandInPath().c_str()), 0);
    library.unload();
    EXPECT_TRUE(DeleteFileW(beside.c_str()));
}

TEST_F(LoaderTest, Version) {
    StandInSession session(L"version");
    EXPECT_EQ(library.version(), QStringLiteral("n/a")); // nothing loaded
    session.SetFaults(L"nomain");
    EXPECT_FALSE(library.loadControlClass(Q(standintest::StandInPath()), CLSID_MsRdpClient7NotSafeForScripting));
    EXPECT_EQ(library.version(), QStringLiteral("n/a")); // loaded, but no main interface
    library.unload();
    session.SetFaults(L"");
    ASSERT_TRUE(library.loadControlClass(Q(standintest::StandInPath()), CLSID_MsRdpClient7NotSafeForScripting));
    EXPECT_EQ(library.version(), QStringLiteral("10.0.19041.1 (stand-in)"));
    EXPECT_TRUE(session.Has("get rdp Version"));
    session.SetFaults(L"fail=get_Version");
    EXPECT_EQ(library.version(), QString());
}

TEST_F(LoaderTest, DriveList) {
    StandInSession session(L"drives");
    session.SetVariable(L"VEK_MSTSCAX_DRIVES", L"C:;E:;F:");
    DriveList drives;
    drives.refresh(library); // nothing loaded: empty
    EXPECT_EQ(drives.count(), 0);
    ASSERT_TRUE(library.loadControlClass(Q(standintest::StandInPath()), CLSID_MsRdpClient7NotSafeForScripting));
    drives.refresh(library);
    ASSERT_EQ(drives.count(), 3);
    EXPECT_EQ(drives.name(0), QStringLiteral("C:"));
    EXPECT_EQ(drives.name(2), QStringLiteral("F:"));
    EXPECT_EQ(drives.name(-1), QString());
    EXPECT_EQ(drives.name(drives.count()), QString());
    drives.refresh(library); // refresh clears first
    EXPECT_EQ(drives.count(), 3);
}

TEST_F(LoaderTest, DeviceList) {
    StandInSession session(L"devices");
    session.SetVariable(L"VEK_MSTSCAX_DEVICES", L"USB\\A|Camera|Camera device;USB\\B||Scanner device;USB\\C||");
    ASSERT_TRUE(library.loadControlClass(Q(standintest::StandInPath()), CLSID_MsRdpClient7NotSafeForScripting));
    DeviceList devices;
    devices.refresh(library);
    ASSERT_EQ(devices.count(), 3);
    EXPECT_EQ(devices.instanceId(0), QStringLiteral("USB\\A"));
    EXPECT_EQ(devices.displayName(0), QStringLiteral("Camera"));
    EXPECT_EQ(devices.displayName(1), QStringLiteral("Scanner device")); // empty friendly name
    EXPECT_EQ(devices.displayName(2), QString());
    EXPECT_EQ(devices.instanceId(-1), QString());
    EXPECT_EQ(devices.displayName(-1), QString());
    EXPECT_EQ(devices.instanceId(devices.count()), QString());
    EXPECT_EQ(devices.displayName(devices.count()), QString());
}

TEST_F(LoaderTest, ListsStayEmptyWithoutNonScriptableInterface) {
    StandInSession session(L"nolists");
    session.SetFaults(L"nooptional");
    ASSERT_TRUE(library.loadControlClass(Q(standintest::StandInPath()), CLSID_MsRdpClient7NotSafeForScripting));
    DriveList drives;
    drives.refresh(library);
    DeviceList devices;
    devices.refresh(library);
    EXPECT_EQ(drives.count(), 0);
    EXPECT_EQ(devices.count(), 0);
}

// The library goes only after the control: every object released first, the library freed with
// none alive.
TEST_F(LoaderTest, UnloadReleasesTheControlBeforeFreeingTheLibrary) {
    StandInSession session(L"unload");
    ASSERT_TRUE(library.loadControlClass(Q(standintest::StandInPath()), CLSID_MsRdpClient7NotSafeForScripting));
    HMODULE module = library.module();
    EXPECT_GT(standintest::LiveObjects(module), 0);
    EXPECT_TRUE(library.unload());
    EXPECT_EQ(library.instance(), nullptr);
    EXPECT_EQ(library.client(), nullptr);
    EXPECT_EQ(GetModuleHandleW(standintest::StandInPath().c_str()), nullptr);
    const int released = session.Find("ole released");
    const int detached = session.Find("detach live=");
    ASSERT_GE(released, 0) << session.Text();
    ASSERT_GT(detached, released) << session.Text();
    EXPECT_EQ(session.Lines()[detached], "detach live=0");
}

// While someone else still holds the control, the library must stay mapped: freeing it would
// leave that holder calling into unmapped code.
TEST_F(LoaderTest, UnloadKeepsTheLibraryWhileTheControlIsStillHeld) {
    StandInSession session(L"held");
    ASSERT_TRUE(library.loadControlClass(Q(standintest::StandInPath()), CLSID_MsRdpClient7NotSafeForScripting));
    HMODULE module = library.module();
    IMsRdpClient7* held = library.client();
    held->AddRef();
    EXPECT_TRUE(library.unload());
    EXPECT_FALSE(library.isLoaded());
    EXPECT_EQ(GetModuleHandleW(standintest::StandInPath().c_str()), module);
    // The holder can still use it.
    BSTR version = nullptr;
    EXPECT_EQ(held->get_Version(&version), S_OK);
    SysFreeString(version);
    held->Release();
    EXPECT_EQ(standintest::LiveObjects(module), 0);
    EXPECT_EQ(session.Find("detach live="), -1);
}

} // namespace

namespace {

// The control's description of a disconnect reason may be empty; the session window then fills
// in its own text.
TEST_F(LoaderTest, ErrorDescriptionCanBeEmpty) {
    StandInSession session(L"description");
    ASSERT_TRUE(library.loadControlClass(Q(standintest::StandInPath()), CLSID_MsRdpClient7NotSafeForScripting));
    BSTR text = nullptr;
    ASSERT_EQ(library.client()->GetErrorDescription(264, 0, &text), S_OK);
    EXPECT_GT(SysStringLen(text), 0u);
    SysFreeString(text);
    session.SetFaults(L"emptydescription");
    text = nullptr;
    ASSERT_EQ(library.client()->GetErrorDescription(264, 0, &text), S_OK);
    EXPECT_EQ(SysStringLen(text), 0u);
    SysFreeString(text);
    EXPECT_TRUE(session.Has("call rdp GetErrorDescription 264 0"));
}

} // namespace
