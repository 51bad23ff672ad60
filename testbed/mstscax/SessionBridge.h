#pragma once
// What the stand-in control does in whole-system runs: with VEK_MSTSCAX_SERVER_PORT set, Connect
// loads every PluginDlls entry through the testbed's channel host, links it to the stand-in
// terminal server (AlternateShell = StartProgram, WorkingDirectory = WorkDir) and paints the
// session's display frames into the control's window. Without the variable (unit tests) there is
// no bridge and the event script alone plays the session.

#include <windows.h>

#include <string>

namespace standin {

class StandInControl;

// Posted to the control's window with a heap std::wstring of Disconnected's arguments.
constexpr UINT kSessionEndMessage = WM_APP + 2;

class SessionBridge {
public:
    virtual ~SessionBridge() = default;
    // Null when no server is configured or this build has no channel host (x86).
    static SessionBridge* Start(StandInControl& control, const std::wstring& plugins,
                                const std::wstring& shell, const std::wstring& workDir);
    virtual void Disconnect() = 0;
    // Paints the latest frame 1:1 from the top-left corner; false when there is none yet.
    virtual bool Paint(HDC dc, const RECT& client) = 0;
};

} // namespace standin
