#pragma once
// The stand-in control's property log, fault switches and object count (test infrastructure).
//
// Log: every put/get/method of every interface, the OLE and connection-point calls and every fired
// event, one line each, appended to the file named by VEK_MSTSCAX_LOG (nothing when unset):
//   "put <tag> <Name>=<value>"   "get <tag> <Name>"   "call <tag> <Method> <arguments>"
//   "ole <what>"  "cp <what>"  "event <Name> hr=0x........ [out=value]"  "detach live=<n>"
// Tags: rdp (IMsTscAx..IMsRdpClient7), nsc (the non-scriptable chain), pri (preferred
// redirection), adv, sec, tra, rpr (remote program), she (shell), drv, dev (collections and items).
// Secrets (passwords) are logged as their length only.
//
// Faults: VEK_MSTSCAX_FAULTS, a comma-separated list read at each check:
//   classobject        DllGetClassObject fails (CLASS_E_CLASSNOTAVAILABLE)
//   nofactory          DllGetClassObject succeeds without a class object
//   createinstance     the class object's CreateInstance fails
//   nomain             the control refuses IMsRdpClient7
//   nooptional         no IMsRdpClientNonScriptable5, no IMsRdpPreferredRedirectionInfo, and the
//                      RemoteProgram2 property fails
//   emptydescription   GetErrorDescription answers an empty text
//   fail=<member>      that member fails with E_FAIL (e.g. fail=Connect, fail=put_Server)
//   fail=Advise        the event connection point refuses every sink (CONNECT_E_CANNOTCONNECT)
// (A missing DllGetClassObject is the separate build in testbed-mstscax-noexport.)

#include <windows.h>

#include <string>
#include <type_traits>

namespace standin {

void Log(const std::wstring& line);
bool Fault(const wchar_t* name);
// Logs the call and answers E_FAIL when it is switched to fail; member is the vtable name
// (put_Server, get_Version, Connect).
HRESULT Trace(const char* verb, const char* tag, const std::wstring& member, const std::wstring& detail);

// Live COM objects of the DLL and server locks, for DllCanUnloadNow.
void ObjectCreated();
void ObjectDestroyed();
LONG LiveObjects();
void LockServer(bool lock);
LONG ServerLocks();

std::wstring Env(const wchar_t* name);
std::wstring Widen(const char* text);

// Text forms of property values.
std::wstring ToText(BSTR value);
std::wstring ToText(LONG value);
std::wstring ToText(short value);
std::wstring ToText(UINT value);
std::wstring ToText(ULONG value);
std::wstring ToText(HWND value);
std::wstring ToText(VARIANT* value);
template <class E, class = typename std::enable_if<std::is_enum<E>::value>::type>
std::wstring ToText(E value) { return ToText(static_cast<LONG>(value)); }

void FromText(const std::wstring& text, BSTR* out);
void FromText(const std::wstring& text, LONG* out);
void FromText(const std::wstring& text, short* out);
void FromText(const std::wstring& text, UINT* out);
void FromText(const std::wstring& text, ULONG* out);
void FromText(const std::wstring& text, HWND* out);
template <class E, class = typename std::enable_if<std::is_enum<E>::value>::type>
void FromText(const std::wstring& text, E* out) { LONG v = 0; FromText(text, &v); *out = static_cast<E>(v); }

} // namespace standin
