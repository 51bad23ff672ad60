#pragma once
// The stand-in control's COM objects: a property store, a base for reference counting and
// IDispatch, and the X-list expansions that implement every property of an interface from
// app/control/RdpControlInterfaces.h (put stores and logs, get logs and answers the stored value or
// the type's zero). Methods are declared by the expansion and written by hand.

#include "StandInLog.h"

#include "app/control/RdpControlInterfaces.h"

#include <map>
#include <string>
#include <vector>

namespace standin {

// Names whose values never reach the log in clear.
bool IsSecret(const wchar_t* name);

class PropertyStore {
public:
    template <class T>
    HRESULT Put(const char* tag, const wchar_t* name, T value) {
        std::wstring text = ToText(value);
        std::wstring shown = IsSecret(name) ? L"<" + std::to_wstring(text.size()) + L" chars>" : text;
        HRESULT hr = Trace("put", tag, std::wstring(L"put_") + name, std::wstring(name) + L"=" + shown);
        if (SUCCEEDED(hr)) m_values[name] = text;
        return hr;
    }
    template <class T>
    HRESULT Get(const char* tag, const wchar_t* name, T* value) {
        if (!value) return E_POINTER;
        HRESULT hr = Trace("get", tag, std::wstring(L"get_") + name, name);
        if (FAILED(hr)) return hr;
        FromText(Text(name), value);
        return S_OK;
    }
    std::wstring Text(const wchar_t* name) const {
        auto it = m_values.find(name);
        return it == m_values.end() ? std::wstring() : it->second;
    }
    void Set(const wchar_t* name, const std::wstring& text) { m_values[name] = text; }

private:
    std::map<std::wstring, std::wstring> m_values;
};

// Reference counting, the live-object count and an IDispatch that offers no type information
// (the client calls the vtable, never Invoke).
template <class Primary>
class ObjectBase : public Primary {
public:
    ObjectBase() { ObjectCreated(); }
    virtual ~ObjectBase() { ObjectDestroyed(); }
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&m_refs); }
    ULONG STDMETHODCALLTYPE Release() override {
        LONG refs = InterlockedDecrement(&m_refs);
        if (refs == 0) delete this;
        return refs;
    }

protected:
    // iids: the identifiers this object answers with its primary interface.
    HRESULT AnswerAs(REFIID iid, const std::vector<const IID*>& iids, void** out) {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (iid == IID_IUnknown) { *out = static_cast<Primary*>(this); AddRef(); return S_OK; }
        for (const IID* candidate : iids)
            if (iid == *candidate) { *out = static_cast<Primary*>(this); AddRef(); return S_OK; }
        return E_NOINTERFACE;
    }
    LONG m_refs = 1;
};

template <class Primary>
class DispatchBase : public ObjectBase<Primary> {
public:
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override { if (count) *count = 0; return S_OK; }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override { if (info) *info = nullptr; return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return DISP_E_MEMBERNOTFOUND;
    }
};

} // namespace standin

// Expansions inside a class that has: PropertyStore m_store; a log tag (STANDIN_TAG, by default the
// class's static Tag(); a class with several tags redefines it around each group); and, for child
// objects, HRESULT Child(const wchar_t* name, REFIID iid, void** out).
#define STANDIN_TAG Tag()
#define STANDIN_PROP(T, N) \
    HRESULT STDMETHODCALLTYPE put_##N(T value) override { return m_store.Put(STANDIN_TAG, L## #N, value); } \
    HRESULT STDMETHODCALLTYPE get_##N(T* value) override { return m_store.Get(STANDIN_TAG, L## #N, value); }
#define STANDIN_GET(T, N) \
    HRESULT STDMETHODCALLTYPE get_##N(T* value) override { return m_store.Get(STANDIN_TAG, L## #N, value); }
#define STANDIN_PUT(T, N) \
    HRESULT STDMETHODCALLTYPE put_##N(T value) override { return m_store.Put(STANDIN_TAG, L## #N, value); }
#define STANDIN_OBJ(I, N) \
    HRESULT STDMETHODCALLTYPE get_##N(I** value) override { return Child(L## #N, IID_##I, reinterpret_cast<void**>(value)); }
#define STANDIN_METHOD(N, A) HRESULT STDMETHODCALLTYPE N A override;
#define STANDIN_IMPLEMENT(LIST) \
    LIST(STANDIN_PROP, STANDIN_PROP, STANDIN_GET, STANDIN_PUT, STANDIN_OBJ, STANDIN_METHOD)
