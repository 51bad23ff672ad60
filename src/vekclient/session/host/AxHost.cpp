/*
 * Implements a container window class that hosts one ActiveX control. WM_CREATE makes an AxSite
 * and stores it as a window property; AxAttachControl finds it there and runs the OLE attach
 * sequence; the window procedure then forwards size and focus changes to the control. The site
 * object answers the client-site, in-place-site, frame and ambient-property calls itself, behind
 * one reference count. On WM_DESTROY the site closes the control and clears its client site; on
 * WM_NCDESTROY the property is removed and the window's reference released, so the site outlives
 * the window only while something else still holds it.
 */
#include "session/host/AxHost.h"

#include "app/com/ComPtr.h"

#include <ole2.h>
#include <oleidl.h>
#include <ocidl.h>
#include <olectl.h>

namespace vekhost {

// Both names are registered with the same window procedure, so either class makes an identical
// container.
const wchar_t kAxWinClass[] = L"AtlAxWin90";
const wchar_t kAxWinLicClass[] = L"AtlAxWinLic90";

namespace {

// Window property under which each container stores its site pointer.
const wchar_t kSiteProperty[] = L"VekHost.AxSite";

// The site of one control: client site, in-place site, in-place frame and ambient properties.
// Reference counted; the container window holds one reference until WM_NCDESTROY.
class AxSite final : public IOleClientSite, public IOleInPlaceSite, public IOleInPlaceFrame,
                     public IDispatch {
public:
    // The reference count starts at one; that reference belongs to the container window and is
    // released at WM_NCDESTROY.
    explicit AxSite(HWND window) : m_window(window) {}

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        // IUnknown and IOleClientSite map to the same base, so every IUnknown query returns one
        // identity pointer; IOleWindow resolves through IOleInPlaceSite although IOleInPlaceFrame
        // also derives from it.
        if (!out) return E_POINTER;
        *out = nullptr;
        if (iid == IID_IUnknown || iid == IID_IOleClientSite) *out = static_cast<IOleClientSite*>(this);
        else if (iid == IID_IOleWindow || iid == IID_IOleInPlaceSite) *out = static_cast<IOleInPlaceSite*>(this);
        else if (iid == IID_IOleInPlaceUIWindow || iid == IID_IOleInPlaceFrame) *out = static_cast<IOleInPlaceFrame*>(this);
        else if (iid == IID_IDispatch) *out = static_cast<IDispatch*>(this);
        else return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&m_refs); }
    // The destructor is private, so only the last Release can delete the site.
    ULONG STDMETHODCALLTYPE Release() override {
        LONG refs = InterlockedDecrement(&m_refs);
        if (refs == 0) delete this;
        return refs;
    }

    // IOleClientSite
    HRESULT STDMETHODCALLTYPE SaveObject() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMoniker(DWORD, DWORD, IMoniker** out) override {
        if (out) *out = nullptr;
        return E_NOTIMPL;
    }
    // There is no container object to enumerate, so the query is refused.
    HRESULT STDMETHODCALLTYPE GetContainer(IOleContainer** out) override {
        if (out) *out = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE ShowObject() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnShowWindow(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE RequestNewObjectLayout() override { return E_NOTIMPL; }

    // IOleWindow (shared by the in-place site and the frame)
    HRESULT STDMETHODCALLTYPE GetWindow(HWND* out) override {
        // Fails once WindowGone has cleared the handle after WM_NCDESTROY.
        if (!out) return E_POINTER;
        *out = m_window;
        return m_window ? S_OK : E_FAIL;
    }
    HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return S_OK; }

    // IOleInPlaceSite
    HRESULT STDMETHODCALLTYPE CanInPlaceActivate() override { return m_window ? S_OK : S_FALSE; }
    HRESULT STDMETHODCALLTYPE OnInPlaceActivate() override { m_inPlaceActive = true; return S_OK; }
    HRESULT STDMETHODCALLTYPE OnUIActivate() override { return S_OK; }
    // The site itself serves as the frame, with a reference added for the caller, and there is no
    // separate document window. Position and clip are both the container's client rectangle.
    HRESULT STDMETHODCALLTYPE GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document,
                                               LPRECT position, LPRECT clip,
                                               LPOLEINPLACEFRAMEINFO info) override {
        if (!frame || !document || !position || !clip) return E_POINTER;
        *frame = static_cast<IOleInPlaceFrame*>(this);
        AddRef();
        *document = nullptr;
        GetClientRect(m_window, position);
        *clip = *position;
        if (info) {
            info->fMDIApp = FALSE;
            // The top-level ancestor is reported as the frame window, since the container itself
            // is a child window.
            info->hwndFrame = GetAncestor(m_window, GA_ROOT);
            info->haccel = nullptr;
            info->cAccelEntries = 0;
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Scroll(SIZE) override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE OnUIDeactivate(BOOL) override { return S_OK; }
    // Dropping the in-place object makes OnSize and OnFocus do nothing until the control is
    // attached again.
    HRESULT STDMETHODCALLTYPE OnInPlaceDeactivate() override {
        m_inPlaceActive = false;
        m_inPlaceObject.Reset();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DiscardUndoState() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE DeactivateAndUndo() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnPosRectChange(LPCRECT position) override {
        if (!position) return E_POINTER;
        // The control's requested rectangle becomes both its position and its clip.
        return m_inPlaceObject ? m_inPlaceObject->SetObjectRects(position, position) : S_OK;
    }

    // IOleInPlaceUIWindow / IOleInPlaceFrame: no menus, toolbars or status bar to share.
    HRESULT STDMETHODCALLTYPE GetBorder(LPRECT) override { return INPLACE_E_NOTOOLSPACE; }
    HRESULT STDMETHODCALLTYPE RequestBorderSpace(LPCBORDERWIDTHS) override { return INPLACE_E_NOTOOLSPACE; }
    HRESULT STDMETHODCALLTYPE SetBorderSpace(LPCBORDERWIDTHS) override { return S_OK; }
    // Holds a reference to the active object until Detach releases it.
    HRESULT STDMETHODCALLTYPE SetActiveObject(IOleInPlaceActiveObject* active, LPCOLESTR) override {
        m_activeObject = ComPtr<IOleInPlaceActiveObject>(active);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetMenu(HMENU, HOLEMENU, HWND) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE RemoveMenus(HMENU) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetStatusText(LPCOLESTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE EnableModeless(BOOL) override { return S_OK; }
    // S_FALSE tells the control that no accelerator was handled here.
    HRESULT STDMETHODCALLTYPE TranslateAccelerator(LPMSG, WORD) override { return S_FALSE; }

    // IDispatch: the ambient properties a control asks its container for.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        if (!count) return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
        if (info) *info = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
        return DISP_E_UNKNOWNNAME;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS*, VARIANT* result,
                                     EXCEPINFO*, UINT*) override {
        // Ambient properties are read-only, so anything other than a property get is refused.
        if (!(flags & DISPATCH_PROPERTYGET)) return DISP_E_MEMBERNOTFOUND;
        if (!result) return E_POINTER;
        VariantInit(result);
        switch (id) {
        // User mode on tells the control it runs rather than being edited in a designer.
        case DISPID_AMBIENT_USERMODE:
            result->vt = VT_BOOL; result->boolVal = VARIANT_TRUE; return S_OK;
        case DISPID_AMBIENT_UIDEAD:
        case DISPID_AMBIENT_SHOWHATCHING:
        case DISPID_AMBIENT_SHOWGRABHANDLES:
        case DISPID_AMBIENT_DISPLAYASDEFAULT:
        case DISPID_AMBIENT_MESSAGEREFLECT:
            result->vt = VT_BOOL; result->boolVal = VARIANT_FALSE; return S_OK;
        case DISPID_AMBIENT_LOCALEID:
            result->vt = VT_I4; result->lVal = static_cast<LONG>(GetUserDefaultLCID()); return S_OK;
        default:
            return DISP_E_MEMBERNOTFOUND;
        }
    }

    // Steps: query IOleObject, set the client site before or after InitNew as the control's misc
    // status asks, then activate in place; any failure is undone through Detach.
    HRESULT Attach(IUnknown* control) {
        if (!control) return E_POINTER;
        // One control per site; a second attach fails without touching the first.
        if (m_control) return E_FAIL;
        ComPtr<IOleObject> ole;
        HRESULT hr = ole.QueryFrom(control);
        if (FAILED(hr)) return hr;
        // Stored before any OLE call so that Detach can close and release the control when a later
        // step fails.
        m_control = ComPtr<IUnknown>(control);
        m_oleObject = ole;

        DWORD misc = 0;
        ole->GetMiscStatus(DVASPECT_CONTENT, &misc);
        const bool siteFirst = (misc & OLEMISC_SETCLIENTSITEFIRST) != 0;
        if (siteFirst) hr = ole->SetClientSite(this);
        if (SUCCEEDED(hr)) {
            ComPtr<IPersistStreamInit> persist;
            if (SUCCEEDED(persist.QueryFrom(control))) {
                HRESULT init = persist->InitNew();
                // A control that was initialised already keeps its state.
                if (FAILED(init) && init != E_UNEXPECTED) hr = init;
            }
        }
        if (SUCCEEDED(hr) && !siteFirst) hr = ole->SetClientSite(this);
        if (SUCCEEDED(hr)) {
            RECT rect{};
            GetClientRect(m_window, &rect);
            // Activates in place inside the container, at the container's current client
            // rectangle.
            hr = ole->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, this, 0, m_window, &rect);
        }
        if (FAILED(hr)) {
            Detach();
            return hr;
        }
        // A control without IOleInPlaceObject still attaches; resizing and focus forwarding then
        // do nothing.
        m_inPlaceObject.QueryFrom(control);
        return S_OK;
    }

    // Close, SetClientSite(NULL), release: the control lets go of the site before the window goes.
    void Detach() {
        // Close and the cleared client site come before the pointers are released, so the control
        // drops its own references to the site while the window still exists.
        if (m_oleObject) {
            m_oleObject->Close(OLECLOSE_NOSAVE);
            m_oleObject->SetClientSite(nullptr);
        }
        m_activeObject.Reset();
        m_inPlaceObject.Reset();
        m_oleObject.Reset();
        m_control.Reset();
        m_inPlaceActive = false;
    }

    void OnSize() {
        if (!m_inPlaceObject) return;
        RECT rect{};
        GetClientRect(m_window, &rect);
        m_inPlaceObject->SetObjectRects(&rect, &rect);
    }

    void OnFocus() {
        if (!m_inPlaceObject) return;
        HWND controlWindow = nullptr;
        // Focus moves only when the control has its own window distinct from the container, so
        // focusing the container never sets focus back to itself.
        if (SUCCEEDED(m_inPlaceObject->GetWindow(&controlWindow)) && controlWindow &&
            controlWindow != m_window)
            SetFocus(controlWindow);
    }

    // Hands out a new reference through CopyTo, so the caller must release it.
    HRESULT Control(IUnknown** out) const {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (!m_control) return E_FAIL;
        return m_control.CopyTo(out);
    }

    // After this GetWindow fails and CanInPlaceActivate answers S_FALSE, so the site is no longer
    // offered as a home for the control.
    void WindowGone() { m_window = nullptr; }

private:
    ~AxSite() = default;

    // Starts at one for the window's reference.
    LONG m_refs = 1;
    HWND m_window;
    bool m_inPlaceActive = false;
    ComPtr<IUnknown> m_control;
    ComPtr<IOleObject> m_oleObject;
    ComPtr<IOleInPlaceObject> m_inPlaceObject;
    ComPtr<IOleInPlaceActiveObject> m_activeObject;
};

// Null for windows without the property: non-containers and containers already past WM_NCDESTROY.
AxSite* SiteOf(HWND window) {
    return static_cast<AxSite*>(GetPropW(window, kSiteProperty));
}

LRESULT CALLBACK AxWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE: {
        AxSite* site = new AxSite(window);
        SetPropW(window, kSiteProperty, site);
        break;
    }
    case WM_SIZE:
        if (AxSite* site = SiteOf(window)) site->OnSize();
        break;
    case WM_SETFOCUS:
        if (AxSite* site = SiteOf(window)) site->OnFocus();
        // Returns without DefWindowProcW once focus has been passed on to the control.
        return 0;
    case WM_ERASEBKGND:
        // The control paints its whole area; erasing first only flickers.
        if (AxSite* site = SiteOf(window)) {
            ComPtr<IUnknown> control;
            // Background erasing is suppressed only while a control is attached; an empty
            // container is erased with the class's window-colour brush.
            if (SUCCEEDED(site->Control(control.Put()))) return 1;
        }
        break;
    case WM_DESTROY:
        if (AxSite* site = SiteOf(window)) site->Detach();
        break;
    case WM_NCDESTROY:
        if (AxSite* site = SiteOf(window)) {
            // The property is removed before the release, so messages arriving later find no site
            // and never touch a freed object.
            RemovePropW(window, kSiteProperty);
            site->WindowGone();
            site->Release();
        }
        break;
    default:
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// A class already registered counts as success, and so does losing a registration race reported as
// ERROR_CLASS_ALREADY_EXISTS.
bool RegisterAxClass(const wchar_t* name) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof(existing);
    if (GetClassInfoExW(instance, name, &existing)) return true;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = AxWindowProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = name;
    return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

} // namespace

bool AxWinInit() {
    return RegisterAxClass(kAxWinClass) && RegisterAxClass(kAxWinLicClass);
}

// Unregistering fails while any container window of that class still exists; the result is
// ignored.
void AxWinTerm() {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    UnregisterClassW(kAxWinClass, instance);
    UnregisterClassW(kAxWinLicClass, instance);
}

// The out pointer is cleared first so that it is null on every failure path; QueryInterface adds
// the caller's reference on success.
HRESULT AxAttachControl(IUnknown* control, HWND window, IUnknown** container) {
    if (container) *container = nullptr;
    AxSite* site = window ? SiteOf(window) : nullptr;
    if (!site) return E_INVALIDARG;
    HRESULT hr = site->Attach(control);
    if (FAILED(hr)) return hr;
    if (container) return site->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(container));
    return S_OK;
}

// E_INVALIDARG for a null window or one without a site; E_FAIL when the site holds no control.
HRESULT AxGetControl(HWND window, IUnknown** control) {
    if (control) *control = nullptr;
    AxSite* site = window ? SiteOf(window) : nullptr;
    if (!site) return E_INVALIDARG;
    return site->Control(control);
}

} // namespace vekhost
