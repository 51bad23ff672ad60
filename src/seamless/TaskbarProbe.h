// The taskbar-alive probe: a hidden icon the session window keeps in the local notification area.
// While the taskbar answers for it the taskbar is alive; the first failure marks it dead and tells
// the session (PKT_TASKBAR_CREATED 0), until "TaskbarCreated" marks the new taskbar alive. The
// probe's timer also ends the wait for the icons expected back after a taskbar restart.
#pragma once

#include <windows.h>

// The uID of the hidden probe icon.
constexpr UINT kTaskbarProbeId = 553311;

// The probe (timer on the session window).
void TaskbarAlive(HWND sessionWindow);
// "TaskbarCreated": the new taskbar is alive and holds no probe yet.
void MarkTaskbarAlive();
// "TaskbarCreated": the wait for the session's icons to be added again starts now.
void StartTrayReAddWait();
// VirtualChannelExit: the probe leaves the notification area (wasAdded: the probe flag, taken
// by the caller together with the icon table).
void DeleteTaskbarProbe(HWND sessionWindow, bool wasAdded);

bool IsTaskbarMarkedAlive();
// The wait after "TaskbarCreated" (kTrayReAddWaitMs unless changed).
void SetTrayReAddWaitMs(DWORD ms);
