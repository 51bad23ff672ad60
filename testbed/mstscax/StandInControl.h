#pragma once
// The stand-in RDP control object: the IMsRdpClient7 chain, the IMsRdpClientNonScriptable5 chain,
// IMsRdpPreferredRedirectionInfo, the OLE embedding interfaces a container needs (IOleObject,
// IOleInPlaceObject, IPersistStreamInit), and a connection point for IMsTscAxEvents. Every call
// goes to the property log (StandInLog.h); events come from the event script (EventScript.h).
// Its window is a child of the container's window after in-place activation; it paints the
// session's display frames when a session bridge feeds it (SessionBridge.h).

#include "StandInCollections.h"
#include "StandInSettings.h"
#include "EventScript.h"

#include <map>

namespace standin {

class SessionBridge;

class StandInControl final : public DispatchBase<IMsRdpClient7>,
                             public IMsRdpClientNonScriptable5,
                             public IMsRdpPreferredRedirectionInfo,
                             public IOleObject,
                             public IOleInPlaceObject,
                             public IPersistStreamInit,
                             public IConnectionPointContainer {
public:
    StandInControl();
    ~StandInControl() override;

    static const char* Tag() { return "rdp"; }

    // IUnknown, shared by every interface of the object
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return DispatchBase<IMsRdpClient7>::AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return DispatchBase<IMsRdpClient7>::Release(); }

    STANDIN_IMPLEMENT(VEK_IMsTscAx)
    STANDIN_IMPLEMENT(VEK_IMsRdpClient)
    STANDIN_IMPLEMENT(VEK_IMsRdpClient2)
    STANDIN_IMPLEMENT(VEK_IMsRdpClient3)
    STANDIN_IMPLEMENT(VEK_IMsRdpClient4)
    STANDIN_IMPLEMENT(VEK_IMsRdpClient5)
    STANDIN_IMPLEMENT(VEK_IMsRdpClient6)
    STANDIN_IMPLEMENT(VEK_IMsRdpClient7)
#undef STANDIN_TAG
#define STANDIN_TAG "nsc"
    STANDIN_IMPLEMENT(VEK_IMsTscNonScriptable)
    STANDIN_IMPLEMENT(VEK_IMsRdpClientNonScriptable)
    STANDIN_IMPLEMENT(VEK_IMsRdpClientNonScriptable2)
    STANDIN_IMPLEMENT(VEK_IMsRdpClientNonScriptable3)
    STANDIN_IMPLEMENT(VEK_IMsRdpClientNonScriptable4)
    STANDIN_IMPLEMENT(VEK_IMsRdpClientNonScriptable5)
#undef STANDIN_TAG
#define STANDIN_TAG "pri"
    STANDIN_IMPLEMENT(VEK_IMsRdpPreferredRedirectionInfo)
#undef STANDIN_TAG
#define STANDIN_TAG Tag()

    // IOleObject
    HRESULT STDMETHODCALLTYPE SetClientSite(IOleClientSite* site) override;
    HRESULT STDMETHODCALLTYPE GetClientSite(IOleClientSite** site) override;
    HRESULT STDMETHODCALLTYPE SetHostNames(LPCOLESTR, LPCOLESTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Close(DWORD saveOption) override;
    HRESULT STDMETHODCALLTYPE SetMoniker(DWORD, IMoniker*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMoniker(DWORD, DWORD, IMoniker** out) override { if (out) *out = nullptr; return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE InitFromData(IDataObject*, BOOL, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetClipboardData(DWORD, IDataObject** out) override { if (out) *out = nullptr; return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DoVerb(LONG verb, LPMSG, IOleClientSite* site, LONG, HWND parent, LPCRECT rect) override;
    HRESULT STDMETHODCALLTYPE EnumVerbs(IEnumOLEVERB** out) override { if (out) *out = nullptr; return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Update() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE IsUpToDate() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetUserClassID(CLSID* id) override;
    HRESULT STDMETHODCALLTYPE GetUserType(DWORD, LPOLESTR* out) override { if (out) *out = nullptr; return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetExtent(DWORD, SIZEL*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetExtent(DWORD, SIZEL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Advise(IAdviseSink*, DWORD* cookie) override { if (cookie) *cookie = 0; return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unadvise(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumAdvise(IEnumSTATDATA** out) override { if (out) *out = nullptr; return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMiscStatus(DWORD, DWORD* status) override;
    HRESULT STDMETHODCALLTYPE SetColorScheme(LOGPALETTE*) override { return E_NOTIMPL; }

    // IOleWindow / IOleInPlaceObject
    HRESULT STDMETHODCALLTYPE GetWindow(HWND* window) override;
    HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE InPlaceDeactivate() override;
    HRESULT STDMETHODCALLTYPE UIDeactivate() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetObjectRects(LPCRECT position, LPCRECT clip) override;
    HRESULT STDMETHODCALLTYPE ReactivateAndUndo() override { return E_NOTIMPL; }

    // IPersistStreamInit
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* id) override { return GetUserClassID(id); }
    HRESULT STDMETHODCALLTYPE IsDirty() override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE Load(LPSTREAM) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Save(LPSTREAM, BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE InitNew() override;

    // IConnectionPointContainer
    HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints** out) override { if (out) *out = nullptr; return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID iid, IConnectionPoint** out) override;

    // For the window procedure and the session bridge. from: the script line to start at (a
    // trigger held by a gate goes on from the line after it).
    void RunTrigger(const std::wstring& trigger, size_t from = 0);
    // The gate timer: goes on with the held trigger once its file exists.
    void CheckGate();
    void Paint(HDC dc, const RECT& client);
    HWND Window() const { return m_window; }
    PropertyStore& Store() { return m_store; }
    // Fires one event to every connected sink (public for the session bridge).
    HRESULT Fire(const std::wstring& event, const std::wstring& arguments);

    PropertyStore m_store;

private:
    class EventPoint;
    HRESULT Child(const wchar_t* name, REFIID iid, void** out);
    void ScheduleTrigger(const std::wstring& trigger);
    bool HasLines(const std::wstring& trigger) const;
    HRESULT FireCall(EventCall& call);

    EventPoint* m_point;
    IOleClientSite* m_site = nullptr;
    HWND m_window = nullptr;
    AdvancedSettings* m_advanced;
    SecuredSettings* m_secured;
    TransportSettings* m_transport;
    RemoteProgram* m_remoteProgram;
    ClientShell* m_shell;
    DriveCollection* m_drives = nullptr;
    DeviceCollection* m_devices = nullptr;
    void StartBridge();
    SessionBridge* m_bridge = nullptr;
    // Connect found a gate in its trigger: the bridge starts when the gate opens.
    bool m_bridgeHeld = false;
    // The trigger a gate holds: its name, the gate's file and the line after the gate.
    std::wstring m_gateTrigger, m_gatePath;
    size_t m_gateNext = 0;
};

} // namespace standin
