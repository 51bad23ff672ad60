#pragma once
// Owner of one COM interface pointer: released when the owner goes, so that no return path of the
// client forgets a Release (the control stays loaded as long as anything holds it).

#include <windows.h>
#include <unknwn.h>

namespace vekhost {

template <class T>
class ComPtr {
public:
    ComPtr() = default;
    // Takes a new reference on p.
    explicit ComPtr(T* p) : m_p(p) { if (m_p) m_p->AddRef(); }
    ComPtr(const ComPtr& other) : ComPtr(other.m_p) {}
    ComPtr(ComPtr&& other) noexcept : m_p(other.Detach()) {}
    ~ComPtr() { Reset(); }
    ComPtr& operator=(const ComPtr& other) { if (this != &other) { ComPtr copy(other); Swap(copy); } return *this; }
    ComPtr& operator=(ComPtr&& other) noexcept { if (this != &other) { Reset(); m_p = other.Detach(); } return *this; }

    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }

    // For out parameters: releases what is held first.
    T** Put() { Reset(); return &m_p; }
    void Reset() { T* p = m_p; m_p = nullptr; if (p) p->Release(); }
    // Takes over a reference the caller already owns.
    void Attach(T* p) { Reset(); m_p = p; }
    T* Detach() { T* p = m_p; m_p = nullptr; return p; }
    void Swap(ComPtr& other) { T* p = m_p; m_p = other.m_p; other.m_p = p; }

    // Queries unknown for T under iid (default: T's own identifier).
    HRESULT QueryFrom(IUnknown* unknown, REFIID iid = __uuidof(T)) {
        Reset();
        if (!unknown) return E_POINTER;
        return unknown->QueryInterface(iid, reinterpret_cast<void**>(&m_p));
    }
    // Hands out a new reference (the caller releases it).
    HRESULT CopyTo(T** out) const {
        if (!out) return E_POINTER;
        *out = m_p;
        if (m_p) m_p->AddRef();
        return S_OK;
    }

private:
    T* m_p = nullptr;
};

} // namespace vekhost
