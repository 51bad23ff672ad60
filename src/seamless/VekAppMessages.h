// The seven registered window messages that the plug-in sends with SendMessageW to the client's
// session window (vekclient answers them). Each name is registered at the moment of use.
#pragma once

#include <windows.h>

namespace VekAppMessages {
// wParam 0, or on a version mismatch the own packet version; lParam 0, or the peer's version.
constexpr const wchar_t kHello[] = L"VEKAPPHELLO";
// wParam: address of the 16-byte session GUID, valid during the call.
constexpr const wchar_t kConnected[] = L"VEKAPPCONNECTED";
// wParam small HICON, lParam big HICON.
constexpr const wchar_t kTaskbarIcon[] = L"VEKAPPTASKBARICON";
// wParam RemoteAppGraceTime. Answer 1 quit now, 2 ask again after 250 ms, 3 stay, else disconnect.
constexpr const wchar_t kQuitOk[] = L"VEKAPPQUITOK";
// Answer: the grace time in ms for PKT_DISCONNECT (0 means 10000).
constexpr const wchar_t kDisconnectTimeout[] = L"VEKAPPDISCONNECTTIMEOUT";
// Answer 0: send PKT_DODISCONNECT first.
constexpr const wchar_t kDisconnectTimeoutImmediate[] = L"VEKAPPDISCONNECTTIMEOUTIMMEDIATE";
// Answer 0: the plug-in ends the process; any other value: it returns.
constexpr const wchar_t kQuit[] = L"VEKAPPQUIT";
} // namespace VekAppMessages

// SendMessageW (session window, the registered message, wParam, lParam); 0 without session window.
LRESULT SendVekAppMessage(const wchar_t* name, WPARAM wParam, LPARAM lParam);
