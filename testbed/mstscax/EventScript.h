#pragma once
// The stand-in's event script: VEK_MSTSCAX_EVENTS names a file of lines
//   <trigger> <Event> [arguments]
// run when the trigger happens: "connect" after Connect, "close" after RequestClose, "disconnect"
// after Disconnect; "remoteprogram" after a Connect in RemoteProgram mode (RemoteProgramMode set),
// in place of "connect" and without a session bridge, when the script has such lines. Events and their arguments (the last text argument takes the rest of the line):
//   Connecting  Connected  LoginComplete  Disconnected <reason> [<extended reason>]
//   EnterFullScreenMode  LeaveFullScreenMode  ChannelReceivedData <channel> <data>
//   RequestGoFullScreen  RequestLeaveFullScreen  FatalError <code>  Warning <code>
//   RemoteDesktopSizeChange <w> <h>  IdleTimeoutNotification  RequestContainerMinimize
//   ConfirmClose [<initial allow 0|1>]            (out: allow close)
//   ReceivedTSPublicKey <key> [<initial 0|1>]     (out: continue logon)
//   AutoReconnecting <reason> <attempt> [<initial state>]  (out: continue state)
//   AuthenticationWarningDisplayed  AuthenticationWarningDismissed
//   RemoteProgramResult <program> <result> <isExecutable 0|1>
//   RemoteProgramDisplayed <0|1> <information>  LogonError <code>  FocusReleased <direction>
//   UserNameAcquired <name>  MouseInputModeChanged <0|1>  ServiceMessageReceived <text>
// One more line holds a trigger: "<trigger> Gate <path>" plays the trigger's later lines only once
// the file exists (looked for every 50 ms from the control's window, which keeps serving its
// messages meanwhile). A "connect" trigger with a gate also links to the stand-in server (the
// session bridge) only when the gate opens: a connection that is slow to come up.
// Out parameters go to the sink by reference; the log line of the event shows what the sink
// answered ("event ConfirmClose hr=0x00000000 out=0"). A ConfirmClose answered with "no" ends the
// trigger's remaining lines, as the real control then stays connected.

#include <windows.h>
#include <oaidl.h>

#include <string>
#include <vector>

namespace standin {

struct ScriptLine {
    std::wstring trigger;
    std::wstring event;
    std::wstring arguments; // the rest of the line
};

struct EventCall {
    DISPID id = 0;
    std::wstring name;
    // Declaration order; by-reference arguments point into outValues.
    std::vector<VARIANT> args;
    std::vector<LONG> outLongs;          // storage of LONG out parameters
    std::vector<VARIANT_BOOL> outBools;  // storage of VARIANT_BOOL out parameters
    std::wstring extendedReason;         // Disconnected's optional second number
    EventCall() = default;
    EventCall(const EventCall&) = delete;
    EventCall& operator=(const EventCall&) = delete;
    ~EventCall();
    std::wstring OutText() const;
};

std::vector<ScriptLine> ReadScript(const std::wstring& path);
// Builds the call of one line; false for an unknown event or missing arguments.
bool BuildEvent(const ScriptLine& line, EventCall& call);

} // namespace standin
