#pragma once
// Event sink of a dispatch (source) interface: the control calls IDispatch::Invoke with a DISPID
// and its arguments as VARIANTs (last argument first); the sink finds the DISPID in a static table,
// checks the argument count, converts every by-value argument to the type the table declares
// (VariantChangeType, so a VT_I2 where VT_I4 is declared still arrives) and hands by-reference
// arguments through as pointers, so that a handler can answer an out parameter (the close
// confirmation, the public-key question, the auto-reconnect state). A DISPID without an entry is
// accepted and ignored, as event sinks must.
//
// The sink lives inside its owner (no reference count of its own); Advise connects it to a
// source's connection point and Unadvise disconnects it. Handlers return HRESULTs.

#include "app/com/ComPtr.h"

#include <windows.h>
#include <oaidl.h>
#include <ocidl.h>

#include <cstddef>

namespace vekhost {

// The converted arguments of one event, in declaration order.
class EventArgs {
public:
    static constexpr UINT kMaxArgs = 8;

    UINT Count() const { return m_count; }
    LONG Long(UINT i) const { return Valid(i, VT_I4) ? m_args[i].lVal : 0; }
    ULONG ULong(UINT i) const { return Valid(i, VT_UI4) ? m_args[i].ulVal : 0; }
    bool Bool(UINT i) const { return Valid(i, VT_BOOL) && m_args[i].boolVal != VARIANT_FALSE; }
    // The text of a VT_BSTR argument (owned by the sink during the call), null when absent.
    BSTR Bstr(UINT i) const { return Valid(i, VT_BSTR) ? m_args[i].bstrVal : nullptr; }
    // Out parameters.
    VARIANT_BOOL* BoolOut(UINT i) const { return Valid(i, VT_BYREF | VT_BOOL) ? m_args[i].pboolVal : nullptr; }
    LONG* LongOut(UINT i) const { return Valid(i, VT_BYREF | VT_I4) ? m_args[i].plVal : nullptr; }

    ~EventArgs();

private:
    friend class DispEventSinkBase;
    bool Valid(UINT i, VARTYPE type) const { return i < m_count && m_args[i].vt == type; }
    VARIANT m_args[kMaxArgs] = {};
    UINT m_count = 0;
};

class DispEventSinkBase : public IDispatch {
public:
    explicit DispEventSinkBase(REFIID eventInterface) : m_eventInterface(eventInterface) {}
    virtual ~DispEventSinkBase();
    DispEventSinkBase(const DispEventSinkBase&) = delete;
    DispEventSinkBase& operator=(const DispEventSinkBase&) = delete;

    // Connects to source's connection point for the event interface. E_FAIL when already
    // connected (the cookie must still be unset).
    HRESULT Advise(IUnknown* source);
    // Disconnects; S_FALSE when nothing was connected.
    HRESULT Unadvise();
    DWORD Cookie() const { return m_cookie; }

    // IUnknown: the owner keeps the sink alive.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    // IDispatch
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override;
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO*, UINT* argError) override;

protected:
    // The declared argument types of id (count 0 and true for an event without arguments);
    // false when id has no entry.
    virtual bool Signature(DISPID id, const VARTYPE** types, UINT* count) const = 0;
    virtual HRESULT Call(DISPID id, EventArgs& args) = 0;

private:
    IID m_eventInterface;
    ComPtr<IConnectionPoint> m_point;
    DWORD m_cookie = 0;
};

// One row of an owner's event table.
template <class T>
struct EventEntry {
    DISPID id;
    const VARTYPE* types; // declared argument types, in declaration order
    UINT count;
    HRESULT (T::*handler)(EventArgs& args);
};

template <class T>
class DispEventSink : public DispEventSinkBase {
public:
    template <std::size_t N>
    DispEventSink(T* owner, REFIID eventInterface, const EventEntry<T> (&table)[N])
        : DispEventSinkBase(eventInterface), m_owner(owner), m_table(table), m_size(N) {}

protected:
    bool Signature(DISPID id, const VARTYPE** types, UINT* count) const override {
        const EventEntry<T>* e = Find(id);
        if (!e) return false;
        *types = e->types;
        *count = e->count;
        return true;
    }
    HRESULT Call(DISPID id, EventArgs& args) override {
        const EventEntry<T>* e = Find(id);
        return e ? (m_owner->*(e->handler))(args) : S_OK;
    }

private:
    const EventEntry<T>* Find(DISPID id) const {
        for (std::size_t i = 0; i < m_size; ++i)
            if (m_table[i].id == id) return &m_table[i];
        return nullptr;
    }
    T* m_owner;
    const EventEntry<T>* m_table;
    std::size_t m_size;
};

} // namespace vekhost
