// The stand-in control in a whole-system run: its PluginDlls entry (the testbed's fake plug-in)
// entered through the channel host and linked to a real stand-in terminal server running the fake
// shell; packets echoed end to end, the session's frames painted into the control's window, and
// the session's log-off reported to the container as OnDisconnected. The log-off waits until the
// control painted a frame: on a loaded machine the first frame came after the echoes were done.
// Own prefix: the server writes the shell's DLL override into HKCU.
#include <winsock2.h> // before windows.h: the server harness uses the testbed link

#include "app/control/RdpControlLibrary.h"
#include "session/host/AxHost.h"
#include "app/com/BStr.h"
#include "app/com/ComPtr.h"
#include "session/host/DispEventSink.h"
#include "StandInSupport.h"

#include "ServerHarness.h"


#include <gtest/gtest.h>

using namespace vekhost;
using standintest::StandInSession;

namespace {

struct Session {
    LONG disconnectReason = -1;
    HWND frame = nullptr;
    HRESULT OnDisconnected(EventArgs& args) {
        disconnectReason = args.Long(0);
        DestroyWindow(frame);
        return S_OK;
    }
};

const VARTYPE kLong[] = {VT_I4};
const EventEntry<Session> kEvents[] = {{rdpevents::kDisconnected, kLong, 1, &Session::OnDisconnected}};

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(BridgeTest, PluginDllsTalkToTheServerThroughTheChannelHost) {
    standintest::EnsureApplication();
    ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));

    harness::TestServer server;
    ASSERT_TRUE(server.Start()) << server.Log();
    const std::wstring results = server.Folder() + L"plugin.txt";
    const std::wstring gate = server.Folder() + L"logoff-gate";
    DeleteFileW(gate.c_str());
    StandInSession session(L"bridge");
    session.SetVariable(L"VEK_MSTSCAX_SERVER_PORT", std::to_wstring(server.Port()));
    session.SetEvents({"connect Connecting", "connect Connected", "connect LoginComplete"});
    SetEnvironmentVariableW(L"VEK_FAKEPLUGIN_RESULTS", results.c_str());
    SetEnvironmentVariableW(L"VEK_FAKEPLUGIN_PACKETS", L"20");
    SetEnvironmentVariableW(L"VEK_FAKEPLUGIN_LOGOFF_AFTER", L"1");
    SetEnvironmentVariableW(L"VEK_FAKEPLUGIN_LOGOFF_GATE", gate.c_str());

    RdpControlLibrary library;
    ASSERT_TRUE(library.loadControlClass(QString::fromStdWString(standintest::StandInPath()),
                                         CLSID_MsRdpClient7NotSafeForScripting));
    ASSERT_TRUE(AxWinInit());
    Session state;
    state.frame = CreateWindowExW(0, L"STATIC", L"bridge", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 640, 480,
                                  nullptr, nullptr, nullptr, nullptr);
    HWND host = CreateWindowExW(0, kAxWinLicClass, nullptr, WS_CHILD | WS_VISIBLE, 0, 0, 640, 480, state.frame,
                                reinterpret_cast<HMENU>(1), GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(host, nullptr);
    ComPtr<IUnknown> container;
    ASSERT_EQ(AxAttachControl(library.instance(), host, container.Put()), S_OK);
    DispEventSink<Session> sink(&state, DIID_IMsTscAxEvents, kEvents);
    ASSERT_EQ(sink.Advise(library.instance()), S_OK);

    ComPtr<IMsRdpClientAdvancedSettings7> advanced;
    ComPtr<IMsRdpClientSecuredSettings2> secured;
    ASSERT_EQ(library.client()->get_AdvancedSettings8(advanced.Put()), S_OK);
    ASSERT_EQ(library.client()->get_SecuredSettings3(secured.Put()), S_OK);
    const std::wstring bin = harness::BinFolder();
    BStr plugins(bin + L"VekFakePlugin.dll"), shell(bin + L"VekFakeShell.exe"), workDir(bin);
    ASSERT_EQ(advanced->put_PluginDlls(plugins.Get()), S_OK);
    ASSERT_EQ(secured->put_StartProgram(shell.Get()), S_OK);
    ASSERT_EQ(secured->put_WorkDir(workDir.Get()), S_OK);
    ASSERT_EQ(library.client()->Connect(), S_OK);

    // The session runs until the fake plug-in has the shell log it off.
    const ULONGLONG deadline = GetTickCount64() + 200000; // generous: the run shares the machine
    MSG msg;
    bool gateOpen = false;
    while (IsWindow(state.frame) && GetTickCount64() < deadline) {
        if (!gateOpen && Contains(session.Text(), "bridge painted frame")) {
            HANDLE file = CreateFileW(gate.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
            gateOpen = file != INVALID_HANDLE_VALUE;
            if (gateOpen) CloseHandle(file);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    const bool ended = !IsWindow(state.frame);
    if (!ended) DestroyWindow(state.frame);
    sink.Unadvise();
    container.Reset();
    EXPECT_TRUE(library.unload()); // the bridge shuts the channel host down on its way out

    const std::string pluginResults = harness::ReadText(results);
    const std::string log = session.Text();
    EXPECT_TRUE(ended) << log << "\n" << pluginResults << "\n" << server.Log();
    EXPECT_EQ(state.disconnectReason, 2);
    EXPECT_TRUE(Contains(log, "bridge plugin " + std::string(bin.begin(), bin.end()) + "VekFakePlugin.dll entered")) << log;
    EXPECT_TRUE(Contains(log, "bridge connected")) << log;
    EXPECT_TRUE(Contains(log, "bridge frame ")) << log;
    EXPECT_TRUE(Contains(log, "bridge painted frame")) << log;
    EXPECT_TRUE(Contains(log, "event Disconnected hr=0x00000000")) << log;
    EXPECT_TRUE(Contains(pluginResults, "connected 1")) << pluginResults;
    EXPECT_TRUE(Contains(pluginResults, "echo 1 sent=20 echoed=20 mismatches=0")) << pluginResults;
    EXPECT_TRUE(Contains(pluginResults, "done 1")) << pluginResults;
    EXPECT_FALSE(Contains("\n" + pluginResults, "\nerror")) << pluginResults; // no failure line
    EXPECT_EQ(server.Wait(15000), 0u) << server.Log();
    DeleteFileW(gate.c_str());
    AxWinTerm();
    OleUninitialize();
}

} // namespace
