#include "StandInControl.h"

#include "SessionBridge.h"

#include <olectl.h>

namespace standin {
namespace {

const wchar_t kWindowClass[] = L"VekStandInControl";
const UINT kRunTrigger = WM_APP + 1; // lParam: a heap std::wstring with the trigger
// Only this timer id is handled by CheckGate; any other timer goes to DefWindowProcW.
const UINT_PTR kGateTimer = 0x6A7E;
// The gate file is checked every 50 ms while a trigger is held.
const UINT kGatePollMs = 50;
// A script line with this event name pauses its trigger instead of firing an event.
const wchar_t kGateEvent[] = L"Gate";

// Any path that has attributes counts, so a directory at the gate path also opens the gate.
bool FileThere(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

LRESULT CALLBACK ControlWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The pointer is null before DoVerb stores it and after InPlaceDeactivate clears it; messages
    // in those windows of time do nothing to the control.
    auto* control = reinterpret_cast<StandInControl*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        RECT client;
        GetClientRect(window, &client);
        if (control) control->Paint(dc, client);
        EndPaint(window, &ps);
        return 0;
    }
    // Reports the background as erased so that only WM_PAINT draws the client area.
    case WM_ERASEBKGND:
        return 1;
    case WM_SETFOCUS:
        Log(L"ole focus");
        return 0;
    case kSessionEndMessage: {
        std::wstring* arguments = reinterpret_cast<std::wstring*>(lParam);
        if (control && arguments) control->Fire(L"Disconnected", *arguments);
        // The posted string belongs to this handler and is deleted even when no control is
        // attached.
        delete arguments;
        return 0;
    }
    case WM_TIMER:
        if (wParam == kGateTimer && control) {
            control->CheckGate();
            return 0;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    case kRunTrigger: {
        std::wstring* trigger = reinterpret_cast<std::wstring*>(lParam);
        if (control && trigger) control->RunTrigger(*trigger);
        // Deleted here because ScheduleTrigger hands ownership of the heap string over with the
        // post.
        delete trigger;
        return 0;
    }
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

// Finds the module that contains the window procedure, not the host process. With the
// unchanged-refcount flag, nothing needs to be freed afterwards.
HINSTANCE ThisModule() {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&ControlWindowProc), &module);
    return module;
}

void RegisterControlClass() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    // Registers the class only once per module; later calls find it already registered and return.
    if (GetClassInfoExW(ThisModule(), kWindowClass, &wc)) return;
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = ControlWindowProc;
    wc.hInstance = ThisModule();
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = kWindowClass;
    RegisterClassExW(&wc);
}

// Formats a rectangle as left,top,right,bottom. For example, {0,0,800,600} gives "0,0,800,600".
std::wstring RectText(const RECT& r) {
    return std::to_wstring(r.left) + L"," + std::to_wstring(r.top) + L"," + std::to_wstring(r.right) + L"," +
           std::to_wstring(r.bottom);
}

} // namespace

// The connection point for IMsTscAxEvents; lives inside the control and shares its count.
class StandInControl::EventPoint final : public IConnectionPoint {
public:
    explicit EventPoint(StandInControl& owner) : m_owner(owner) {}
    // Drops the references still held for sinks that never called Unadvise.
    ~EventPoint() {
        for (auto& sink : m_sinks) sink.second->Release();
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (iid != IID_IUnknown && iid != IID_IConnectionPoint) return E_NOINTERFACE;
        *out = static_cast<IConnectionPoint*>(this);
        AddRef();
        return S_OK;
    }
    // Counts go to the control, so the point lives exactly as long as the control that deletes it.
    ULONG STDMETHODCALLTYPE AddRef() override { return m_owner.AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return m_owner.Release(); }
    HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* iid) override {
        if (!iid) return E_POINTER;
        *iid = DIID_IMsTscAxEvents;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer** out) override {
        if (!out) return E_POINTER;
        *out = static_cast<IConnectionPointContainer*>(&m_owner);
        m_owner.AddRef();
        return S_OK;
    }
    // The event dispinterface is asked for first and plain IDispatch second. The reference from
    // that query is kept in m_sinks until Unadvise or destruction. Cookies start at 1, so the 0
    // written on failure is never a valid cookie.
    HRESULT STDMETHODCALLTYPE Advise(IUnknown* sink, DWORD* cookie) override {
        if (!sink || !cookie) return E_POINTER;
        *cookie = 0;
        if (Fault(L"fail=Advise")) {
            Log(L"cp Advise refused");
            return CONNECT_E_CANNOTCONNECT;
        }
        IDispatch* dispatch = nullptr;
        if (FAILED(sink->QueryInterface(DIID_IMsTscAxEvents, reinterpret_cast<void**>(&dispatch))) &&
            FAILED(sink->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch))))
            return CONNECT_E_CANNOTCONNECT;
        *cookie = ++m_nextCookie;
        m_sinks[*cookie] = dispatch;
        Log(L"cp Advise cookie=" + std::to_wstring(*cookie));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) override {
        auto it = m_sinks.find(cookie);
        Log(L"cp Unadvise cookie=" + std::to_wstring(cookie) + (it == m_sinks.end() ? L" unknown" : L""));
        // An unknown or already removed cookie is logged and refused without touching any sink.
        if (it == m_sinks.end()) return CONNECT_E_NOCONNECTION;
        it->second->Release();
        m_sinks.erase(it);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections** out) override {
        if (out) *out = nullptr;
        return E_NOTIMPL;
    }

    HRESULT Invoke(DISPID id, DISPPARAMS& params) {
        HRESULT result = S_OK;
        // A sink may unadvise from inside its handler: call a copy.
        std::map<DWORD, IDispatch*> sinks = m_sinks;
        // The extra references keep each copied sink alive even if its handler unadvises and
        // Unadvise releases the map's reference.
        for (auto& sink : sinks) sink.second->AddRef();
        for (auto& sink : sinks) {
            HRESULT hr = sink.second->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params,
                                             nullptr, nullptr, nullptr);
            // Reports the last failing result. Sinks answering S_OK, E_FAIL and S_OK in turn give
            // E_FAIL; with no sinks the result is S_OK.
            if (FAILED(hr)) result = hr;
        }
        for (auto& sink : sinks) sink.second->Release();
        return result;
    }
    size_t SinkCount() const { return m_sinks.size(); }

private:
    StandInControl& m_owner;
    std::map<DWORD, IDispatch*> m_sinks;
    DWORD m_nextCookie = 0;
};

// The settings, remote-program and shell children live as long as the control. The drive and
// device collections are made only on first request in Child.
StandInControl::StandInControl()
    : m_point(new EventPoint(*this)), m_advanced(new AdvancedSettings), m_secured(new SecuredSettings),
      m_transport(new TransportSettings), m_remoteProgram(new RemoteProgram), m_shell(new ClientShell) {
    // Until an event changes them, the control reports itself as not connected, with secured
    // settings enabled.
    m_store.Set(L"Version", L"10.0.19041.1 (stand-in)");
    m_store.Set(L"Connected", L"0");
    m_store.Set(L"SecuredSettingsEnabled", L"1");
    Log(L"ole created");
}

StandInControl::~StandInControl() {
    if (m_bridge) { m_bridge->Disconnect(); delete m_bridge; }
    if (m_window) DestroyWindow(m_window);
    if (m_site) m_site->Release();
    // A plain delete, because EventPoint keeps no count of its own and forwards AddRef and Release
    // to this control.
    delete m_point;
    m_advanced->Release();
    m_secured->Release();
    m_transport->Release();
    m_remoteProgram->Release();
    m_shell->Release();
    if (m_drives) m_drives->Release();
    if (m_devices) m_devices->Release();
    Log(L"ole released");
}

HRESULT StandInControl::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // These ids are always answered. Fault "nomain" refuses only the IMsRdpClient7 id. Fault
    // "nooptional" refuses the non-scriptable and preferred-redirection ids.
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_IMsTscAx_Redist || iid == IID_IMsTscAx ||
        iid == IID_IMsRdpClient || iid == IID_IMsRdpClient2 || iid == IID_IMsRdpClient3 ||
        iid == IID_IMsRdpClient4 || iid == IID_IMsRdpClient5 || iid == IID_IMsRdpClient6) {
        *out = static_cast<IMsRdpClient7*>(this);
    } else if (iid == IID_IMsRdpClient7) {
        if (Fault(L"nomain")) return E_NOINTERFACE;
        *out = static_cast<IMsRdpClient7*>(this);
    } else if (iid == IID_IMsTscNonScriptable || iid == IID_IMsRdpClientNonScriptable ||
               iid == IID_IMsRdpClientNonScriptable2 || iid == IID_IMsRdpClientNonScriptable3 ||
               iid == IID_IMsRdpClientNonScriptable4 || iid == IID_IMsRdpClientNonScriptable5) {
        if (Fault(L"nooptional")) return E_NOINTERFACE;
        *out = static_cast<IMsRdpClientNonScriptable5*>(this);
    } else if (iid == IID_IMsRdpPreferredRedirectionInfo) {
        if (Fault(L"nooptional")) return E_NOINTERFACE;
        *out = static_cast<IMsRdpPreferredRedirectionInfo*>(this);
    } else if (iid == IID_IOleObject) {
        *out = static_cast<IOleObject*>(this);
    } else if (iid == IID_IOleWindow || iid == IID_IOleInPlaceObject) {
        *out = static_cast<IOleInPlaceObject*>(this);
    } else if (iid == IID_IPersistStreamInit || iid == IID_IPersist) {
        *out = static_cast<IPersistStreamInit*>(this);
    } else if (iid == IID_IConnectionPointContainer) {
        *out = static_cast<IConnectionPointContainer*>(this);
    } else {
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

// Serves every child getter. A failing Trace ends the call first. The settings names match by
// prefix, so "AdvancedSettings8" matches on its first 16 characters. An unknown name returns
// E_NOTIMPL, and a known child still decides through its own QueryInterface whether it answers the
// requested id.
HRESULT StandInControl::Child(const wchar_t* name, REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    std::wstring member = std::wstring(L"get_") + name;
    HRESULT hr = Trace("get", Tag(), member, name);
    if (FAILED(hr)) return hr;
    std::wstring n = name;
    IUnknown* child = nullptr;
    if (n.compare(0, 15, L"SecuredSettings") == 0) child = static_cast<IMsRdpClientSecuredSettings2*>(m_secured);
    else if (n.compare(0, 16, L"AdvancedSettings") == 0) child = static_cast<IMsRdpClientAdvancedSettings8*>(m_advanced);
    else if (n.compare(0, 17, L"TransportSettings") == 0) child = static_cast<IMsRdpClientTransportSettings3*>(m_transport);
    else if (n == L"RemoteProgram2" || n == L"RemoteProgram") {
        if (Fault(L"nooptional")) return E_NOINTERFACE;
        child = static_cast<ITSRemoteProgram2*>(m_remoteProgram);
    } else if (n == L"MsRdpClientShell") child = static_cast<IMsRdpClientShell*>(m_shell);
    else if (n == L"DriveCollection") {
        // Created on first request and kept, so every later request gets the same collection with
        // the drive list read once.
        if (!m_drives) m_drives = new DriveCollection;
        child = static_cast<IMsRdpDriveCollection*>(m_drives);
    } else if (n == L"DeviceCollection") {
        if (!m_devices) m_devices = new DeviceCollection;
        child = static_cast<IMsRdpDeviceCollection*>(m_devices);
    }
    if (!child) return E_NOTIMPL; // the debugger object
    return child->QueryInterface(iid, out);
}

// ---- IMsTscAx and IMsRdpClient methods ----
HRESULT StandInControl::Connect() {
    HRESULT hr = Trace("call", Tag(), L"Connect", L"Connect");
    if (FAILED(hr)) return hr;
    // The stand-in server runs no TS RemoteApp: a connection in RemoteProgram mode plays the
    // script's "remoteprogram" lines, when it has any, in place of its "connect" lines and never
    // links to the server.
    if (m_remoteProgram->m_store.Text(L"RemoteProgramMode") == L"-1" && HasLines(L"remoteprogram")) {
        ScheduleTrigger(L"remoteprogram");
        return S_OK;
    }
    // Any connect Gate line holds back the bridge. The session then starts only when RunTrigger or
    // CheckGate finds that gate open.
    bool gated = false;
    for (const ScriptLine& line : ReadScript(Env(L"VEK_MSTSCAX_EVENTS")))
        if (line.trigger == L"connect" && line.event == kGateEvent) gated = true;
    if (gated)
        m_bridgeHeld = true;
    else
        StartBridge();
    // Scheduled after the bridge decision, so connect events are posted after the bridge has been
    // started when no gate holds it.
    ScheduleTrigger(L"connect");
    return S_OK;
}

// Creates at most one bridge. When Start returns null, a later call tries Start again.
void StandInControl::StartBridge() {
    m_bridgeHeld = false;
    if (!m_bridge)
        m_bridge = SessionBridge::Start(*this, m_advanced->m_store.Text(L"PluginDlls"),
                                        m_secured->m_store.Text(L"StartProgram"),
                                        m_secured->m_store.Text(L"WorkDir"));
}

HRESULT StandInControl::Disconnect() {
    HRESULT hr = Trace("call", Tag(), L"Disconnect", L"Disconnect");
    if (FAILED(hr)) return hr;
    // Stops the bridge session and keeps the object; the disconnect events still play from the
    // script.
    if (m_bridge) m_bridge->Disconnect();
    ScheduleTrigger(L"disconnect");
    return S_OK;
}

HRESULT StandInControl::CreateVirtualChannels(BSTR channels) {
    return Trace("call", Tag(), L"CreateVirtualChannels", L"CreateVirtualChannels " + ToText(channels));
}

HRESULT StandInControl::SendOnVirtualChannel(BSTR channel, BSTR data) {
    return Trace("call", Tag(), L"SendOnVirtualChannel", L"SendOnVirtualChannel " + ToText(channel) + L" " + ToText(data));
}

HRESULT StandInControl::SetVirtualChannelOptions(BSTR channel, LONG options) {
    return Trace("call", Tag(), L"SetVirtualChannelOptions",
                 L"SetVirtualChannelOptions " + ToText(channel) + L" " + ToText(options));
}

HRESULT StandInControl::GetVirtualChannelOptions(BSTR channel, LONG* options) {
    if (!options) return E_POINTER;
    *options = 0;
    return Trace("call", Tag(), L"GetVirtualChannelOptions", L"GetVirtualChannelOptions " + ToText(channel));
}

HRESULT StandInControl::RequestClose(ControlCloseStatus* status) {
    if (!status) return E_POINTER;
    HRESULT hr = Trace("call", Tag(), L"RequestClose", L"RequestClose");
    // On failure the status is left unwritten, and no close trigger is scheduled.
    if (FAILED(hr)) return hr;
    // With close events to play, the control asks its container first (ConfirmClose).
    *status = HasLines(L"close") ? controlCloseWaitForEvents : controlCloseCanProceed;
    // Scheduled in both cases; with no close lines the trigger plays nothing.
    ScheduleTrigger(L"close");
    return S_OK;
}

HRESULT StandInControl::GetErrorDescription(UINT disconnectReason, UINT extendedReason, BSTR* text) {
    if (!text) return E_POINTER;
    *text = nullptr;
    HRESULT hr = Trace("call", Tag(), L"GetErrorDescription",
                       L"GetErrorDescription " + ToText(disconnectReason) + L" " + ToText(extendedReason));
    if (FAILED(hr)) return hr;
    std::wstring description = Fault(L"emptydescription")
        ? std::wstring()
        : L"Stand-in description of reason " + std::to_wstring(disconnectReason) + L"/" + std::to_wstring(extendedReason);
    *text = SysAllocString(description.c_str());
    return S_OK;
}

HRESULT StandInControl::GetStatusText(UINT statusCode, BSTR* text) {
    if (!text) return E_POINTER;
    *text = SysAllocString((L"Stand-in status " + std::to_wstring(statusCode)).c_str());
    return Trace("call", Tag(), L"GetStatusText", L"GetStatusText " + ToText(statusCode));
}

// ---- Non-scriptable methods ----
HRESULT StandInControl::ResetPassword() {
    return Trace("call", "nsc", L"ResetPassword", L"ResetPassword");
}

HRESULT StandInControl::NotifyRedirectDeviceChange(UINT_PTR wParam, LONG_PTR lParam) {
    return Trace("call", "nsc", L"NotifyRedirectDeviceChange",
                 L"NotifyRedirectDeviceChange " + std::to_wstring(static_cast<unsigned long long>(wParam)) + L" " +
                     std::to_wstring(static_cast<long long>(lParam)));
}

HRESULT StandInControl::SendKeys(LONG count, VARIANT_BOOL*, LONG*) {
    return Trace("call", "nsc", L"SendKeys", L"SendKeys " + ToText(count));
}

HRESULT StandInControl::put_PublisherCertificateChain(VARIANT* chain) {
    return Trace("put", "nsc", L"put_PublisherCertificateChain", L"PublisherCertificateChain=" + ToText(chain));
}

HRESULT StandInControl::get_PublisherCertificateChain(VARIANT* chain) {
    if (!chain) return E_POINTER;
    VariantInit(chain);
    return Trace("get", "nsc", L"get_PublisherCertificateChain", L"PublisherCertificateChain");
}

HRESULT StandInControl::GetRemoteMonitorsBoundingBox(LONG* left, LONG* top, LONG* right, LONG* bottom) {
    if (!left || !top || !right || !bottom) return E_POINTER;
    *left = 0; *top = 0;
    *right = GetSystemMetrics(SM_CXSCREEN) - 1;
    *bottom = GetSystemMetrics(SM_CYSCREEN) - 1;
    return Trace("call", "nsc", L"GetRemoteMonitorsBoundingBox", L"GetRemoteMonitorsBoundingBox");
}

// ---- IOleObject ----
HRESULT StandInControl::SetClientSite(IOleClientSite* site) {
    Log(std::wstring(L"ole SetClientSite ") + (site ? L"site" : L"null"));
    // The new site is referenced before the old one is released, so passing the current site again
    // never frees it in between.
    if (site) site->AddRef();
    if (m_site) m_site->Release();
    m_site = site;
    return S_OK;
}

HRESULT StandInControl::GetClientSite(IOleClientSite** site) {
    if (!site) return E_POINTER;
    *site = m_site;
    if (m_site) m_site->AddRef();
    return S_OK;
}

HRESULT StandInControl::Close(DWORD saveOption) {
    Log(L"ole Close " + std::to_wstring(saveOption));
    // Deactivates whatever the save option is, and Close always succeeds.
    InPlaceDeactivate();
    return S_OK;
}

HRESULT StandInControl::DoVerb(LONG verb, LPMSG, IOleClientSite* site, LONG, HWND, LPCRECT) {
    Log(L"ole DoVerb " + std::to_wstring(verb));
    // Only these three verbs activate the control. When the window already exists, a repeated verb
    // returns S_OK without change.
    if (verb != OLEIVERB_INPLACEACTIVATE && verb != OLEIVERB_SHOW && verb != OLEIVERB_UIACTIVATE)
        return OLEOBJ_S_INVALIDVERB;
    if (m_window) return S_OK;
    IOleClientSite* client = site ? site : m_site;
    if (!client) return E_UNEXPECTED;
    IOleInPlaceSite* inPlace = nullptr;
    if (FAILED(client->QueryInterface(IID_IOleInPlaceSite, reinterpret_cast<void**>(&inPlace)))) return E_NOINTERFACE;
    HRESULT hr = inPlace->CanInPlaceActivate();
    // Only an exact S_OK allows activation; S_FALSE is refused as well.
    if (hr != S_OK) { inPlace->Release(); return E_FAIL; }
    inPlace->OnInPlaceActivate();
    HWND parent = nullptr;
    inPlace->GetWindow(&parent);
    IOleInPlaceFrame* frame = nullptr;
    IOleInPlaceUIWindow* document = nullptr;
    RECT position{}, clip{};
    OLEINPLACEFRAMEINFO info{};
    info.cb = sizeof(info);
    hr = inPlace->GetWindowContext(&frame, &document, &position, &clip, &info);
    // Only the position rectangle is used, so the frame and document are released at once.
    if (frame) frame->Release();
    if (document) document->Release();
    inPlace->Release();
    if (FAILED(hr) || !parent) return E_FAIL;
    RegisterControlClass();
    m_window = CreateWindowExW(0, kWindowClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, position.left,
                               position.top, position.right - position.left, position.bottom - position.top,
                               parent, nullptr, ThisModule(), nullptr);
    if (!m_window) return E_FAIL;
    // Set after creation, so messages sent during CreateWindowExW reach the procedure with a null
    // control.
    SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    Log(L"ole inplace rect=" + RectText(position));
    return S_OK;
}

HRESULT StandInControl::GetUserClassID(CLSID* id) {
    if (!id) return E_POINTER;
    *id = CLSID_MsRdpClient7NotSafeForScripting;
    return S_OK;
}

HRESULT StandInControl::GetMiscStatus(DWORD, DWORD* status) {
    if (!status) return E_POINTER;
    *status = OLEMISC_ACTIVATEWHENVISIBLE | OLEMISC_SETCLIENTSITEFIRST | OLEMISC_INSIDEOUT |
              OLEMISC_CANTLINKINSIDE | OLEMISC_RECOMPOSEONRESIZE;
    return S_OK;
}

// ---- IOleInPlaceObject ----
HRESULT StandInControl::GetWindow(HWND* window) {
    if (!window) return E_POINTER;
    *window = m_window;
    // Returns E_FAIL before activation and after deactivation, with the out value set to null.
    return m_window ? S_OK : E_FAIL;
}

HRESULT StandInControl::InPlaceDeactivate() {
    if (!m_window) return S_OK;
    Log(L"ole InPlaceDeactivate");
    // Cleared before DestroyWindow, so messages sent while the window is destroyed no longer reach
    // the control.
    SetWindowLongPtrW(m_window, GWLP_USERDATA, 0);
    DestroyWindow(m_window);
    m_window = nullptr;
    if (m_site) {
        IOleInPlaceSite* inPlace = nullptr;
        if (SUCCEEDED(m_site->QueryInterface(IID_IOleInPlaceSite, reinterpret_cast<void**>(&inPlace)))) {
            inPlace->OnInPlaceDeactivate();
            inPlace->Release();
        }
    }
    return S_OK;
}

HRESULT StandInControl::SetObjectRects(LPCRECT position, LPCRECT) {
    if (!position) return E_POINTER;
    Log(L"ole SetObjectRects " + RectText(*position));
    // The clip rectangle is ignored. Without a window the position is only logged.
    if (m_window)
        MoveWindow(m_window, position->left, position->top, position->right - position->left,
                   position->bottom - position->top, TRUE);
    return S_OK;
}

HRESULT StandInControl::InitNew() {
    Log(L"ole InitNew");
    return S_OK;
}

HRESULT StandInControl::FindConnectionPoint(REFIID iid, IConnectionPoint** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Only the event interface has a point. Each successful call returns the same EventPoint,
    // counted against the control.
    if (iid != DIID_IMsTscAxEvents) return CONNECT_E_NOCONNECTION;
    *out = m_point;
    m_point->AddRef();
    return S_OK;
}

// ---- Events ----
bool StandInControl::HasLines(const std::wstring& trigger) const {
    // Rereads the environment script on every call, so changes to the variable show up at once.
    for (const ScriptLine& line : ReadScript(Env(L"VEK_MSTSCAX_EVENTS")))
        if (line.trigger == trigger) return true;
    return false;
}

void StandInControl::ScheduleTrigger(const std::wstring& trigger) {
    // Like the real control, events follow the call that caused them, from the message loop.
    if (m_window && PostMessageW(m_window, kRunTrigger, 0, reinterpret_cast<LPARAM>(new std::wstring(trigger))))
        return;
    RunTrigger(trigger);
}

HRESULT StandInControl::FireCall(EventCall& call) {
    // Connected is updated before any sink runs, so handlers already read the new value.
    if (call.id == rdpevents::kConnected) m_store.Set(L"Connected", L"1");
    if (call.id == rdpevents::kDisconnected) {
        m_store.Set(L"Connected", L"0");
        if (!call.extendedReason.empty()) m_store.Set(L"ExtendedDisconnectReason", call.extendedReason);
    }
    // DISPPARAMS lists arguments from right to left; the arguments (a, b) are passed as rgvarg [b,
    // a], and no arguments pass a null array.
    std::vector<VARIANT> reversed(call.args.rbegin(), call.args.rend());
    DISPPARAMS params{};
    params.rgvarg = reversed.empty() ? nullptr : reversed.data();
    params.cArgs = static_cast<UINT>(reversed.size());
    AddRef(); // a handler may release the control
    HRESULT hr = m_point->Invoke(call.id, params);
    wchar_t code[16];
    // Logs the result as eight hex digits. For example, E_FAIL is written as "0x80004005".
    swprintf(code, 16, L"0x%08lx", static_cast<unsigned long>(hr));
    Log(L"event " + call.name + L" hr=" + code + call.OutText());
    Release();
    return hr;
}

HRESULT StandInControl::Fire(const std::wstring& event, const std::wstring& arguments) {
    // Builds a one-off script line with the trigger "now", so an event can be fired outside script
    // playback.
    ScriptLine line{L"now", event, arguments};
    EventCall call;
    if (!BuildEvent(line, call)) {
        Log(L"event " + event + L" unknown or bad arguments");
        return E_INVALIDARG;
    }
    return FireCall(call);
}

// Plays the trigger's script lines in order from index from, skipping unknown or malformed lines.
// The AddRef keeps the control alive until the loop ends, even if handlers release it.
void StandInControl::RunTrigger(const std::wstring& trigger, size_t from) {
    AddRef();
    const std::vector<ScriptLine> lines = ReadScript(Env(L"VEK_MSTSCAX_EVENTS"));
    for (size_t i = from; i < lines.size(); ++i) {
        const ScriptLine& line = lines[i];
        if (line.trigger != trigger) continue;
        if (line.event == kGateEvent) {
            // The trigger is held only while the file is missing, a window exists and the timer
            // starts. Otherwise the gate counts as open and playback goes on.
            if (!FileThere(line.arguments) && m_window && SetTimer(m_window, kGateTimer, kGatePollMs, nullptr)) {
                Log(L"gate " + trigger + L" held until " + line.arguments + L" exists");
                m_gateTrigger = trigger;
                m_gatePath = line.arguments;
                // CheckGate resumes at the line after the gate, in a freshly read script.
                m_gateNext = i + 1;
                break;
            }
            Log(L"gate " + trigger + L" open");
            // An open connect gate starts the bridge that Connect held back.
            if (trigger == L"connect" && m_bridgeHeld) StartBridge();
            continue;
        }
        EventCall call;
        if (!BuildEvent(line, call)) {
            Log(L"event " + line.event + L" unknown or bad arguments");
            continue;
        }
        FireCall(call);
        // A ConfirmClose whose first out value is false ends the trigger, so later close lines are
        // not played.
        if (call.id == rdpevents::kConfirmClose && !call.outBools.empty() && call.outBools[0] == VARIANT_FALSE)
            break; // the user kept the session
    }
    Release();
}

void StandInControl::CheckGate() {
    // Called on each timer tick; it does nothing until a trigger is held and its file exists.
    if (m_gateTrigger.empty() || !FileThere(m_gatePath)) return;
    KillTimer(m_window, kGateTimer);
    // The trigger is copied and the held state cleared before playback resumes, so a later gate in
    // the same trigger can hold it again.
    const std::wstring trigger = m_gateTrigger;
    m_gateTrigger.clear();
    Log(L"gate " + trigger + L" open");
    if (trigger == L"connect" && m_bridgeHeld) StartBridge();
    RunTrigger(trigger, m_gateNext);
}

void StandInControl::Paint(HDC dc, const RECT& client) {
    // Falls back to a solid fill of the whole client area when there is no bridge or the bridge
    // has no frame yet.
    if (m_bridge && m_bridge->Paint(dc, client)) return;
    HBRUSH brush = CreateSolidBrush(RGB(0, 64, 128));
    FillRect(dc, &client, brush);
    DeleteObject(brush);
}

} // namespace standin
