// The hosting layer under Wine with the stand-in control: an executable module around a window
// built on WindowImpl, the control in an "AtlAxWinLic90" container, properties set through five
// interfaces and read back (and found in the control's property log), events with out parameters
// answered by the sink, a foreign WNDPROC subclassing the window, and the module's loop ending on
// its last Unlock; afterwards the control is closed, unhooked and released before its library.
#include "app/control/RdpControlLibrary.h"
#include "session/host/AxHost.h"
#include "app/com/BStr.h"
#include "app/com/ComPtr.h"
#include "session/host/DispEventSink.h"
#include "session/host/ExeModule.h"
#include "session/host/WindowImpl.h"
#include "StandInSupport.h"


#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vekhost;
using standintest::StandInSession;

namespace {

// These are private message IDs above WM_APP. kFinish starts the closing steps once login is
// complete; the two probes test the message map's handled flag.
const UINT kFinish = WM_APP + 10;
const UINT kProbeHandled = WM_APP + 11;
const UINT kProbeUnhandled = WM_APP + 12;

// Outcome gathers everything the window sees, so the test can assert after WinMain returns. Each
// default is the opposite of the expected result, so a step that never ran still fails:
// allowSaving TRUE against FALSE, useRedirectionName FALSE against TRUE, propertiesResult E_FAIL,
// unhandledProbe -1 against 0, and closeStatus CanProceed against WaitForEvents.
struct Outcome {
    std::vector<UINT> creationMessages; // WM_GETMINMAXINFO, WM_NCCREATE, WM_CREATE as seen
    std::vector<std::wstring> events;
    std::wstring server, startProgram, gateway;
    LONG port = 0;
    VARIANT_BOOL allowSaving = VARIANT_TRUE, useRedirectionName = VARIANT_FALSE;
    ControlCloseStatus closeStatus = controlCloseCanProceed;
    HRESULT propertiesResult = E_FAIL;
    LRESULT handledProbe = 0, unhandledProbe = -1;
    int unhandledHandlerRuns = 0;
    int foreignCalls = 0;
    bool destroyed = false;
    bool timedOut = false;
};

// These are globals because the subclass procedure and the timer callback get no context pointer.
// The test sets g_outcome before WinMain and clears it at the end.
Outcome* g_outcome = nullptr;
WNDPROC g_previous = nullptr;

// Foreign code that subclasses the session window, as the plug-in does.
LRESULT CALLBACK ForeignProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Only kProbeHandled is counted; every message goes on to the procedure that was installed
    // before.
    if (message == kProbeHandled) ++g_outcome->foreignCalls;
    return CallWindowProcW(g_previous, window, message, wParam, lParam);
}

class SessionWindow : public WindowImpl<SessionWindow, WindowTraits<WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, WS_EX_APPWINDOW>> {
public:
    // The sink is given this, so events reach the window's own handler methods listed in kEvents.
    SessionWindow(ExeModule& module, RdpControlLibrary& library, Outcome& outcome)
        : m_module(module), m_library(library), m_outcome(outcome), m_sink(this, DIID_IMsTscAxEvents, kEvents) {}

    static WindowClassInfo GetWndClassInfo() {
        return {L"VekHostingTestWindow", CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS,
                reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1), IDC_ARROW};
    }

    VEK_BEGIN_MSG_MAP(SessionWindow)
        VEK_MESSAGE_HANDLER(WM_GETMINMAXINFO, OnCreationMessage)
        VEK_MESSAGE_HANDLER(WM_NCCREATE, OnCreationMessage)
        VEK_MESSAGE_HANDLER(WM_CREATE, OnCreate)
        VEK_MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
        VEK_MESSAGE_HANDLER(kFinish, OnFinish)
        VEK_MESSAGE_HANDLER(kProbeHandled, OnProbeHandled)
        VEK_MESSAGE_HANDLER(kProbeUnhandled, OnProbeUnhandled)
    VEK_END_MSG_MAP()

    HWND host = nullptr;

private:
    // handled is set to FALSE so the default procedure still runs; WM_NCCREATE in particular needs
    // its TRUE result, or window creation is aborted.
    LRESULT OnCreationMessage(UINT message, WPARAM, LPARAM, BOOL& handled) {
        m_outcome.creationMessages.push_back(message);
        handled = FALSE; // the default procedure must still run
        return 0;
    }

    // The module is locked first; this lock keeps its message loop alive until OnDestroy's Unlock.
    // The container child fills the client area. Returning -1 when attach or advise fails makes
    // CreateWindow fail, so PreMessageLoop returns E_FAIL.
    LRESULT OnCreate(UINT message, WPARAM, LPARAM, BOOL&) {
        m_outcome.creationMessages.push_back(message);
        m_module.Lock();
        RECT client;
        GetClientRect(m_hWnd, &client);
        host = CreateWindowExW(0, kAxWinLicClass, nullptr, WS_CHILD | WS_VISIBLE, 0, 0, client.right, client.bottom,
                               m_hWnd, reinterpret_cast<HMENU>(1), GetModuleHandleW(nullptr), nullptr);
        if (!host) return 0;
        if (FAILED(AxAttachControl(m_library.instance(), host, m_container.Put())) ||
            FAILED(m_sink.Advise(m_library.instance())))
            return -1;
        m_outcome.propertiesResult = SetAndReadProperties();
        SetFocus(host);
        m_library.client()->Connect();
        return 0;
    }

    // The three settings interfaces are fetched first. The values are then put through six
    // interfaces, stopping at the first failure, and read back into Outcome. The HRESULT of the
    // last read is returned.
    HRESULT SetAndReadProperties() {
        IMsRdpClient7* client = m_library.client();
        ComPtr<IMsRdpClientAdvancedSettings7> advanced;
        ComPtr<IMsRdpClientSecuredSettings2> secured;
        ComPtr<IMsRdpClientTransportSettings3> transport;
        HRESULT hr = client->get_AdvancedSettings8(advanced.Put());
        if (SUCCEEDED(hr)) hr = client->get_SecuredSettings3(secured.Put());
        if (SUCCEEDED(hr)) hr = client->get_TransportSettings3(transport.Put());
        if (FAILED(hr)) return hr;
        // Five interfaces, each with a value of its own type.
        BStr server(L"server.example"), program(L"VekShell.exe"), gateway(L"gw.example");
        hr = client->put_Server(server.Get());
        if (SUCCEEDED(hr)) hr = m_library.nonScriptable()->put_AllowCredentialSaving(VARIANT_FALSE);
        if (SUCCEEDED(hr)) hr = advanced->put_RDPPort(3390);
        if (SUCCEEDED(hr)) hr = secured->put_StartProgram(program.Get());
        if (SUCCEEDED(hr)) hr = transport->put_GatewayHostname(gateway.Get());
        if (SUCCEEDED(hr)) hr = m_library.redirectionInfo()->put_UseRedirectionServerName(VARIANT_TRUE);
        if (FAILED(hr)) return hr;
        // One BStr is reused; each Out() frees the previous text before the next get fills it.
        BStr text;
        if (FAILED(hr = client->get_Server(text.Out()))) return hr;
        m_outcome.server = text.Text();
        if (FAILED(hr = secured->get_StartProgram(text.Out()))) return hr;
        m_outcome.startProgram = text.Text();
        if (FAILED(hr = transport->get_GatewayHostname(text.Out()))) return hr;
        m_outcome.gateway = text.Text();
        if (FAILED(hr = advanced->get_RDPPort(&m_outcome.port))) return hr;
        if (FAILED(hr = m_library.nonScriptable()->get_AllowCredentialSaving(&m_outcome.allowSaving))) return hr;
        return m_library.redirectionInfo()->get_UseRedirectionServerName(&m_outcome.useRedirectionName);
    }

    // This runs only after LoginComplete's handler posted kFinish, so every connect event has
    // already arrived. The steps are resize, subclass, the two probes, the close request and then
    // WM_CLOSE.
    LRESULT OnFinish(UINT, WPARAM, LPARAM, BOOL&) {
        // The container passes its size on to the control.
        MoveWindow(host, 0, 0, 300, 200, TRUE);
        // A foreign window procedure in front of ours.
        g_previous = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ForeignProc)));
        // This passes through ForeignProc (foreignCalls becomes 1) and then the map, where the
        // handler returns 42 with handled left TRUE.
        m_outcome.handledProbe = SendMessageW(m_hWnd, kProbeHandled, 0, 0);
        // The handler clears handled, so its 7 is dropped and the default procedure answers 0.
        m_outcome.unhandledProbe = SendMessageW(m_hWnd, kProbeUnhandled, 0, 0);
        // The close question: answered "no" by the sink, so the close script stops there.
        m_library.client()->RequestClose(&m_outcome.closeStatus);
        // WM_CLOSE reaches the default procedure, which destroys the window and so runs OnDestroy.
        PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
        return 0;
    }

    LRESULT OnProbeHandled(UINT, WPARAM, LPARAM, BOOL&) { return 42; } // "handled" left as preset
    LRESULT OnProbeUnhandled(UINT, WPARAM, LPARAM, BOOL& handled) {
        ++m_outcome.unhandledHandlerRuns;
        handled = FALSE;
        return 7; // discarded: the default procedure answers
    }

    // Order matters: the sink is unadvised first, then the container window is destroyed and the
    // container released. Unlock comes last, so the loop ends only after cleanup. The test checks
    // the log for Unadvise, then Close, then SetClientSite null.
    LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&) {
        m_sink.Unadvise();
        // host is cleared only when DestroyWindow succeeds.
        if (host && ::DestroyWindow(host)) host = nullptr;
        m_container.Reset();
        m_outcome.destroyed = true;
        m_module.Unlock(); // the last lock: the module's loop ends
        return 0;
    }

    // Events
    HRESULT OnEvent(const wchar_t* name) { m_outcome.events.push_back(name); return S_OK; }
    HRESULT OnConnecting(EventArgs&) { return OnEvent(L"Connecting"); }
    HRESULT OnConnected(EventArgs&) { return OnEvent(L"Connected"); }
    // PostMessage rather than SendMessage, so OnFinish runs from the loop after this event has
    // returned to the control.
    HRESULT OnLoginComplete(EventArgs&) {
        PostMessageW(m_hWnd, kFinish, 0, 0);
        return OnEvent(L"LoginComplete");
    }
    HRESULT OnDisconnected(EventArgs&) { return OnEvent(L"Disconnected"); }
    // Answering VARIANT_FALSE refuses the close; the test expects out=0 in the log and no
    // Disconnected event.
    HRESULT OnConfirmClose(EventArgs& args) {
        if (VARIANT_BOOL* allow = args.BoolOut(0)) *allow = VARIANT_FALSE;
        return OnEvent(L"ConfirmClose");
    }
    HRESULT OnReceivedTSPublicKey(EventArgs& args) {
        if (VARIANT_BOOL* go = args.BoolOut(1)) *go = VARIANT_TRUE;
        m_outcome.events.push_back(std::wstring(L"Key ") + (args.Bstr(0) ? args.Bstr(0) : L""));
        return S_OK;
    }
    HRESULT OnAutoReconnecting(EventArgs& args) {
        if (LONG* state = args.LongOut(2)) *state = autoReconnectContinueStop;
        return OnEvent(L"AutoReconnecting");
    }

    // Each length must match the definition below; kEvents holds seven entries.
    static const VARTYPE kLong[1];
    static const VARTYPE kBoolOut[1];
    static const VARTYPE kKey[2];
    static const VARTYPE kReconnect[3];
    static const EventEntry<SessionWindow> kEvents[7];

    ExeModule& m_module;
    RdpControlLibrary& m_library;
    Outcome& m_outcome;
    DispEventSink<SessionWindow> m_sink;
    // This holds the container returned by AxAttachControl; OnDestroy resets it after destroying
    // host.
    ComPtr<IUnknown> m_container;
};

const VARTYPE SessionWindow::kLong[1] = {VT_I4};
const VARTYPE SessionWindow::kBoolOut[1] = {VT_BYREF | VT_BOOL};
const VARTYPE SessionWindow::kKey[2] = {VT_BSTR, VT_BYREF | VT_BOOL};
const VARTYPE SessionWindow::kReconnect[3] = {VT_I4, VT_I4, VT_BYREF | VT_I4};
const EventEntry<SessionWindow> SessionWindow::kEvents[7] = {
    {rdpevents::kConnecting, nullptr, 0, &SessionWindow::OnConnecting},
    {rdpevents::kConnected, nullptr, 0, &SessionWindow::OnConnected},
    {rdpevents::kLoginComplete, nullptr, 0, &SessionWindow::OnLoginComplete},
    {rdpevents::kDisconnected, kLong, 1, &SessionWindow::OnDisconnected},
    {rdpevents::kConfirmClose, kBoolOut, 1, &SessionWindow::OnConfirmClose},
    {rdpevents::kReceivedTSPublicKey, kKey, 2, &SessionWindow::OnReceivedTSPublicKey},
    {rdpevents::kAutoReconnecting, kReconnect, 3, &SessionWindow::OnAutoReconnecting},
};

// The test expects WinMain to call PreMessageLoop before its loop and PostMessageLoop after it;
// postLoopRan records the latter.
class HostModule : public ExeModule {
public:
    HostModule(RdpControlLibrary& library, Outcome& outcome) : window(*this, library, outcome) {}
    HRESULT PreMessageLoop(int show) override {
        // AxWinInit must precede the window's creation, because WM_CREATE makes a kAxWinLicClass
        // child; PostMessageLoop balances it with AxWinTerm.
        if (!AxWinInit()) return E_FAIL;
        RECT rect{100, 100, 500, 500};
        if (!window.Create(nullptr, rect, L"Remote Desktop Connection")) return E_FAIL;
        ShowWindow(window.m_hWnd, show);
        // A hang must fail the test, not the test run.
        m_guard = SetTimer(nullptr, 0, 30000, &Guard);
        return S_OK;
    }
    HRESULT PostMessageLoop() override {
        // The guard is stopped so it cannot fire once the loop is over.
        KillTimer(nullptr, m_guard);
        AxWinTerm();
        postLoopRan = true;
        return S_OK;
    }
    static void CALLBACK Guard(HWND, UINT, UINT_PTR, DWORD) {
        g_outcome->timedOut = true;
        // Exit code 99 makes the exitCode check fail as well as timedOut.
        PostQuitMessage(99);
    }
    SessionWindow window;
    bool postLoopRan = false;

private:
    UINT_PTR m_guard = 0;
};

TEST(HostingTest, ControlInAContainerWindowThroughOneSession) {
    standintest::EnsureApplication();
    ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));

    StandInSession session(L"hosting");
    session.SetEvents({"connect Connecting", "connect Connected", "connect ReceivedTSPublicKey PUBLICKEY 0",
                       "connect AutoReconnecting 2 1", "connect LoginComplete", "close ConfirmClose 1",
                       "close Disconnected 1"});
    RdpControlLibrary library;
    ASSERT_TRUE(library.loadControlClass(QString::fromStdWString(standintest::StandInPath()),
                                         CLSID_MsRdpClient7NotSafeForScripting));
    // The module handle is kept so that live objects can be counted before the library is
    // unloaded.
    HMODULE module = library.module();

    Outcome outcome;
    // It must be set before WinMain, because ForeignProc and Guard use it during the loop.
    g_outcome = &outcome;
    int exitCode = -1;
    {
        HostModule hostModule(library, outcome);
        exitCode = hostModule.WinMain(SW_SHOW);
        EXPECT_TRUE(hostModule.postLoopRan);
        // The single Lock from OnCreate was matched by OnDestroy's Unlock.
        EXPECT_EQ(hostModule.GetLockCount(), 0);
        EXPECT_EQ(hostModule.window.m_hWnd, nullptr); // detached after WM_NCDESTROY
    }
    EXPECT_FALSE(outcome.timedOut) << session.Text();
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(outcome.destroyed);

    // The object was attached at the window's very first message.
    ASSERT_GE(outcome.creationMessages.size(), 3u);
    // WM_GETMINMAXINFO comes before WM_NCCREATE, so seeing it first shows that the handlers were
    // attached from the window's very first message.
    EXPECT_EQ(outcome.creationMessages.front(), static_cast<UINT>(WM_GETMINMAXINFO));
    EXPECT_EQ(outcome.creationMessages.back(), static_cast<UINT>(WM_CREATE));

    // Properties through five interfaces (and the preferred-redirection one), read back.
    EXPECT_EQ(outcome.propertiesResult, S_OK);
    EXPECT_EQ(outcome.server, L"server.example");
    EXPECT_EQ(outcome.startProgram, L"VekShell.exe");
    EXPECT_EQ(outcome.gateway, L"gw.example");
    EXPECT_EQ(outcome.port, 3390);
    EXPECT_EQ(outcome.allowSaving, VARIANT_FALSE);
    EXPECT_EQ(outcome.useRedirectionName, VARIANT_TRUE);
    for (const char* line : {"put rdp Server=server.example", "put nsc AllowCredentialSaving=0",
                             "put adv RDPPort=3390", "put sec StartProgram=VekShell.exe",
                             "put tra GatewayHostname=gw.example", "put pri UseRedirectionServerName=-1",
                             "get adv RDPPort", "call rdp Connect"})
        EXPECT_TRUE(session.Has(line)) << line << "\n" << session.Text();

    // Events in order, out parameters answered by the sink.
    const std::vector<std::wstring> expected = {L"Connecting", L"Connected", L"Key PUBLICKEY", L"AutoReconnecting",
                                                L"LoginComplete", L"ConfirmClose"};
    EXPECT_EQ(outcome.events, expected);
    EXPECT_TRUE(session.Has("event ReceivedTSPublicKey hr=0x00000000 out=-1")) << session.Text();
    EXPECT_TRUE(session.Has("event AutoReconnecting hr=0x00000000 out=1")) << session.Text();
    EXPECT_TRUE(session.Has("event ConfirmClose hr=0x00000000 out=0")) << session.Text();
    EXPECT_EQ(session.Find("event Disconnected"), -1); // the refused close stopped there
    EXPECT_EQ(outcome.closeStatus, controlCloseWaitForEvents);

    // Container: in-place activation, sizes, focus.
    EXPECT_GE(session.Find("ole inplace rect=0,0,"), 0) << session.Text();
    // 300,200 comes from the MoveWindow in OnFinish, passed on by the container.
    EXPECT_TRUE(session.Has("ole SetObjectRects 0,0,300,200")) << session.Text();
    EXPECT_GE(session.Find("ole focus"), 0) << session.Text();

    // Message map: "handled" preset to true; a cleared flag reaches the default procedure; the
    // foreign subclass saw the message and passed it on.
    EXPECT_EQ(outcome.handledProbe, 42);
    EXPECT_EQ(outcome.unhandledProbe, 0);
    EXPECT_EQ(outcome.unhandledHandlerRuns, 1);
    EXPECT_EQ(outcome.foreignCalls, 1);

    // Destruction: the sink unhooked, the control closed and unhooked from its site by the
    // container, then released and its library freed with nothing alive.
    const int unadvise = session.Find("cp Unadvise cookie=1");
    const int close = session.Find("ole Close", unadvise);
    const int siteGone = session.Find("ole SetClientSite null", close);
    EXPECT_GE(unadvise, 0);
    EXPECT_GT(close, unadvise);
    EXPECT_GT(siteGone, close);
    // The control's objects are still alive here; unload has not yet run.
    EXPECT_GT(standintest::LiveObjects(module), 0);
    EXPECT_TRUE(library.unload());
    const int released = session.Find("ole released", siteGone);
    const int detached = session.Find("detach live=", released);
    EXPECT_GT(released, siteGone) << session.Text();
    ASSERT_GT(detached, released) << session.Text();
    EXPECT_EQ(session.Lines()[detached], "detach live=0");
    OleUninitialize();
    g_outcome = nullptr;
}

} // namespace
