/*
 * Implements the non-template half of the event sink: connecting to a source's connection point,
 * the fixed IDispatch answers, and Invoke. Invoke validates the incoming arguments and converts
 * them into an EventArgs, then passes them to the owner's handler through Signature and Call.
 * EventArgs clears only its first m_count VARIANTs, so Invoke keeps m_count at the number of
 * entries that hold something.
 */
#include "session/host/DispEventSink.h"

#include <oleauto.h>

namespace vekhost {

EventArgs::~EventArgs() {
    // Clears only the entries Invoke filled; by-reference entries have been reset to VT_EMPTY
    // before this runs, so they are never freed.
    for (UINT i = 0; i < m_count; ++i) VariantClear(&m_args[i]);
}

DispEventSinkBase::~DispEventSinkBase() {
    Unadvise();
}

HRESULT DispEventSinkBase::Advise(IUnknown* source) {
    // Connecting twice fails; the point and cookie are stored only after the source accepts the
    // sink.
    if (m_cookie) return E_FAIL;
    if (!source) return E_POINTER;
    ComPtr<IConnectionPointContainer> container;
    HRESULT hr = container.QueryFrom(source);
    if (FAILED(hr)) return hr;
    ComPtr<IConnectionPoint> point;
    hr = container->FindConnectionPoint(m_eventInterface, point.Put());
    if (FAILED(hr)) return hr;
    if (!point) return E_FAIL;
    DWORD cookie = 0;
    hr = point->Advise(static_cast<IDispatch*>(this), &cookie);
    if (FAILED(hr)) return hr;
    m_point = point;
    m_cookie = cookie;
    return S_OK;
}

HRESULT DispEventSinkBase::Unadvise() {
    // Leaves the sink disconnected in every case, even when the source's Unadvise fails.
    if (!m_cookie || !m_point) {
        m_cookie = 0;
        m_point.Reset();
        return S_FALSE;
    }
    HRESULT hr = m_point->Unadvise(m_cookie);
    m_cookie = 0;
    m_point.Reset();
    return hr;
}

HRESULT DispEventSinkBase::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // No AddRef is needed here, since AddRef and Release do nothing for this sink.
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == m_eventInterface) {
        *out = static_cast<IDispatch*>(this);
        return S_OK;
    }
    return E_NOINTERFACE;
}

HRESULT DispEventSinkBase::GetTypeInfoCount(UINT* count) {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
}

HRESULT DispEventSinkBase::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
    if (info) *info = nullptr;
    return E_NOTIMPL;
}

HRESULT DispEventSinkBase::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) {
    return DISP_E_UNKNOWNNAME;
}

HRESULT DispEventSinkBase::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result,
                                  EXCEPINFO*, UINT* argError) {
    if (result) VariantInit(result);
    const VARTYPE* types = nullptr;
    UINT count = 0;
    if (!Signature(id, &types, &count)) return S_OK; // an event the owner does not handle
    const UINT given = params ? params->cArgs : 0;
    // Counts must match exactly; a table entry declaring more than kMaxArgs types is refused
    // before any access to m_args.
    if (given != count || count > EventArgs::kMaxArgs) return DISP_E_BADPARAMCOUNT;
    if (params && params->cNamedArgs) return DISP_E_NONAMEDARGS;

    EventArgs args;
    for (UINT i = 0; i < count; ++i) {
        // rgvarg holds the last argument first.
        VARIANT* source = &params->rgvarg[count - 1 - i];
        VARIANT& target = args.m_args[i];
        VariantInit(&target);
        const VARTYPE want = types[i];
        HRESULT hr = S_OK;
        if (want & VT_BYREF) {
            // An out parameter must arrive as exactly that reference; a VARIANT reference holding
            // it is unwrapped once.
            VARIANT* inner = source;
            if (inner->vt == (VT_BYREF | VT_VARIANT) && inner->pvarVal) inner = inner->pvarVal;
            if (inner->vt != want) hr = DISP_E_TYPEMISMATCH;
            else target = *inner; // a reference: nothing to copy or free
        } else {
            // The target is already VT_EMPTY, so the conversion writes a fresh value that
            // EventArgs later clears.
            hr = VariantChangeType(&target, source, 0, want);
        }
        if (FAILED(hr)) {
            // The index is reported in rgvarg order, as IDispatch expects, not in declaration
            // order.
            if (argError) *argError = count - 1 - i;
            // Only converted by-value arguments own anything.
            args.m_count = i;
            return DISP_E_TYPEMISMATCH;
        }
        args.m_count = i + 1;
    }
    HRESULT hr = Call(id, args);
    // References must not be cleared by EventArgs: forget them before it runs.
    for (UINT i = 0; i < args.m_count; ++i)
        if (args.m_args[i].vt & VT_BYREF) args.m_args[i].vt = VT_EMPTY;
    return hr;
}

} // namespace vekhost
