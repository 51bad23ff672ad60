#pragma once
// The shell's start-up tasks, run on the task thread in the order posted: CreateWindowTask,
// ConnectTask, then UpdateWindowTask (the message pump of the shell's windows) and WindowPollTask,
// which run again and again in turn.

#include <libcommon/Task.h>
#include <libcommon/Thread.h>

#include <string>

#include <windows.h>

// Creates the tray window and the hidden "Proxy Desktop" window.
class CreateWindowTask : public Task {
public:
    LONG Run() override;
};

// Settings and connection (LoadShellConfig), the window hook, the 32-bit hook stub, the session
// GUID, and the first PKT_HELLO.
class ConnectTask : public Task {
public:
    LONG Run() override;
};

// One window message of the task thread per run, when there is one: the shell's window
// procedures run between the other tasks. WM_QUIT stops the thread.
class UpdateWindowTask : public Task {
public:
    LONG Run() override;
};

// Creates the task thread (idle wait 100 ms) and posts the four start-up tasks. Null when the
// thread cannot be started.
Thread* StartTasks();
// Posts a task to the task thread (taking and releasing a reference of its own).
void PostShellTask(Task* task);

// Registers "Proxy Desktop" and creates its hidden 64 x 64 pop-up window (CreateWindowTask).
HWND CreateProxyDesktopWindow();
// The program path of the 32-bit hook stub beside the shell's own program.
std::wstring HookStubPath();
