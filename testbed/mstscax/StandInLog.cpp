/*
 * Implements the log, the fault switches, the object and lock counters and the text conversions
 * that the header declares. Log and Fault read their environment variables again on every call, so
 * a test can change them while the DLL stays loaded. Trace joins the two: it writes the line, then
 * answers E_FAIL when the list holds "fail=<member>". The ToText and FromText pairs turn values
 * into the strings that PropertyStore keeps and back again.
 */
#include "StandInLog.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sstream>

namespace standin {
namespace {

// Several threads can log at once; each Log call opens, appends and closes under this lock, so
// lines never interleave.
std::mutex g_logLock;
volatile LONG g_objects = 0;
volatile LONG g_locks = 0;

std::string Utf8(const std::wstring& text) {
    if (text.empty()) return std::string();
    // The first call, with no buffer, only measures; the second fills. For example, L"é" is one
    // code unit but n=2 bytes.
    int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
    return out;
}

} // namespace

std::wstring Env(const wchar_t* name) {
    wchar_t buffer[4096];
    DWORD n = GetEnvironmentVariableW(name, buffer, 4096);
    // When the value is too long, the call returns the size it needs, so n >= 4096; such a value
    // is treated like an unset one (n=0) and gives an empty string.
    return n && n < 4096 ? std::wstring(buffer, n) : std::wstring();
}

std::wstring Widen(const char* text) {
    std::wstring out;
    // Each byte becomes the code unit of the same value, so only ASCII text comes out right; a
    // null pointer gives an empty string.
    for (; text && *text; ++text) out += static_cast<wchar_t>(static_cast<unsigned char>(*text));
    return out;
}

void Log(const std::wstring& line) {
    std::wstring path = Env(L"VEK_MSTSCAX_LOG");
    if (path.empty()) return;
    std::lock_guard<std::mutex> guard(g_logLock);
    HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    std::string bytes = Utf8(line) + "\n";
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

bool Fault(const wchar_t* name) {
    // Commas around both the list and the name force a whole-item match: ",fail=Connect," is not
    // found in ",fail=ConnectX,". An item with spaces around it never matches.
    std::wstring list = L"," + Env(L"VEK_MSTSCAX_FAULTS") + L",";
    return list.find(L"," + std::wstring(name) + L",") != std::wstring::npos;
}

HRESULT Trace(const char* verb, const char* tag, const std::wstring& member, const std::wstring& detail) {
    std::wstring line = Widen(verb) + L" " + Widen(tag) + L" " + detail;
    bool failing = Fault((L"fail=" + member).c_str());
    Log(failing ? line + L" -> E_FAIL" : line);
    return failing ? E_FAIL : S_OK;
}

void ObjectCreated() { InterlockedIncrement(&g_objects); }
void ObjectDestroyed() { InterlockedDecrement(&g_objects); }
LONG LiveObjects() { return g_objects; }
void LockServer(bool lock) { if (lock) InterlockedIncrement(&g_locks); else InterlockedDecrement(&g_locks); }
LONG ServerLocks() { return g_locks; }

std::wstring ToText(BSTR value) { return value ? std::wstring(value, SysStringLen(value)) : std::wstring(); }
std::wstring ToText(LONG value) { return std::to_wstring(value); }
std::wstring ToText(short value) { return std::to_wstring(value); }
std::wstring ToText(UINT value) { return std::to_wstring(value); }
std::wstring ToText(ULONG value) { return std::to_wstring(value); }
std::wstring ToText(HWND value) {
    wchar_t buffer[32];
    // wcstoull with base 16 accepts the "0x" prefix, so FromText(HWND) reads this form back.
    swprintf(buffer, 32, L"0x%llx", static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(value)));
    return buffer;
}
std::wstring ToText(VARIANT* value) {
    return value ? L"variant vt=" + std::to_wstring(value->vt) : L"variant null";
}

void FromText(const std::wstring& text, BSTR* out) { *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size())); }
// Empty or non-numeric text parses as 0, so a property that was never put reads as zero.
void FromText(const std::wstring& text, LONG* out) { *out = static_cast<LONG>(wcstol(text.c_str(), nullptr, 10)); }
void FromText(const std::wstring& text, short* out) { *out = static_cast<short>(wcstol(text.c_str(), nullptr, 10)); }
void FromText(const std::wstring& text, UINT* out) { *out = static_cast<UINT>(wcstoul(text.c_str(), nullptr, 10)); }
void FromText(const std::wstring& text, ULONG* out) { *out = static_cast<ULONG>(wcstoul(text.c_str(), nullptr, 10)); }
void FromText(const std::wstring& text, HWND* out) {
    *out = reinterpret_cast<HWND>(static_cast<UINT_PTR>(wcstoull(text.c_str(), nullptr, 16)));
}

} // namespace standin
