// VekDwh, the dummy taskbar window host, from the plug-in's side (the controller of the
// "VEKRDCDUMMYWINMSG" protocol, DummyWindowProtocol.h): starting it, its announcement, and the
// commands posted to its main thread.
//
// Waits for the host are bounded: a host that cannot be started, or does not announce itself,
// must not hold task thread 1 for good. Without a host the remote windows simply get no taskbar
// button.
#pragma once

#include <cstdint>
#include <string>
#include <windows.h>

// How long a local window waits for the host's announcement, and for its dummy window.
constexpr DWORD kDummyHostWaitMs = 10000;
constexpr DWORD kDummyWindowWaitMs = 10000;

// Number of the registered "VEKRDCDUMMYWINMSG"; 0 until RegisterDummyWindowMessage.
UINT DummyWindowMessage();
UINT RegisterDummyWindowMessage();

// The host's program: VekDwh.exe in the plug-in's own folder, by full path.
std::wstring DummyWindowHostPath();

// Starts the host for the session window: "<full path>" <window handle in decimal>. The path is
// given as the application name, so no search can pick up another program of that name. False
// (after "failed to launch %S", with the start's error as the thread's last error) when it could not
// be started.
bool StartDummyWindowHost(HWND sessionWindow);

// VEK_INIT and VEK_INIT2, on the session window's thread.
void SetDummyHostThreadId(DWORD threadId);
void SetDummyHostProcessId(DWORD processId);
DWORD DummyHostThreadId();
DWORD DummyHostProcessId();

// True once the host has announced its process id. Waits at most timeoutMs for a host that was
// started and has not announced itself yet; false at once when the last start failed or none was
// made.
bool WaitForDummyWindowHost(DWORD timeoutMs);

// PostThreadMessageW (host thread, "VEKRDCDUMMYWINMSG", code, id); false without host.
bool PostDummyHostCommand(uint16_t code, uint32_t id);
