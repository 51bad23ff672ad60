#pragma once
// Owner of one BSTR: freed with SysFreeString when the owner goes. Out parameters of the control
// (get_Version, GetErrorDescription, ...) are received through Out().

#include <windows.h>
#include <oleauto.h>

#include <string>

namespace vekhost {

class BStr {
public:
    BStr() = default;
    explicit BStr(const wchar_t* text) : m_b(text ? SysAllocString(text) : nullptr) {}
    explicit BStr(const std::wstring& text)
        : m_b(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
    BStr(const BStr&) = delete;
    BStr& operator=(const BStr&) = delete;
    BStr(BStr&& other) noexcept : m_b(other.Detach()) {}
    BStr& operator=(BStr&& other) noexcept { if (this != &other) { Reset(); m_b = other.Detach(); } return *this; }
    ~BStr() { Reset(); }

    BSTR Get() const { return m_b; }
    // For out parameters: frees what is held first.
    BSTR* Out() { Reset(); return &m_b; }
    void Reset() { if (m_b) SysFreeString(m_b); m_b = nullptr; }
    void Attach(BSTR b) { Reset(); m_b = b; }
    BSTR Detach() { BSTR b = m_b; m_b = nullptr; return b; }

    // A null BSTR is the empty text, as COM defines it.
    UINT Length() const { return m_b ? SysStringLen(m_b) : 0; }
    std::wstring Text() const { return m_b ? std::wstring(m_b, SysStringLen(m_b)) : std::wstring(); }

private:
    BSTR m_b = nullptr;
};

} // namespace vekhost
