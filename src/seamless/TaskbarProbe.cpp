/*
 * Keeps a hidden probe icon in the local notification area and, on the same timer, ends the wait
 * for icons expected back after a taskbar restart. All state lives in the shared TrayState.
 * probeAdded is read and written under tray.mutex, while taskbarAlive, reAddPending and
 * reAddDeadline are changed without it.
 */
#include "TaskbarProbe.h"

#include "ChannelConnection.h"
#include "PluginSession.h"
#include "TaskbarSeam.h"
#include "TrayRecord.h"

#include <libcommon/DebugLog.h>
#include <libcommon/PacketCodes.h>
#include <libcommon/SessionPackets.h>

namespace {

TrayState& Tray()
{
    return PluginSession::Get().Tray();
}

NOTIFYICONDATAW ProbeData(HWND sessionWindow)
{
    NOTIFYICONDATAW probe = {};
    // Add, modify and delete all name the icon by this window and kTaskbarProbeId, so each call
    // reaches the same icon.
    probe.cbSize = kNotifyIconDataV3Bytes;
    probe.hWnd = sessionWindow;
    probe.uID = kTaskbarProbeId;
    return probe;
}

} // namespace

void TaskbarAlive(HWND sessionWindow)
{
    TrayState& tray = Tray();
    // The signed difference survives GetTickCount wrapping. With a deadline of 0xFFFFFF00 and a
    // tick of 0x00000010 the difference is 0x110, which is positive, so the wait is over.
    if (tray.reAddPending && static_cast<LONG>(GetTickCount() - tray.reAddDeadline) >= 0) {
        tray.reAddPending = false;
        const uint32_t missing = PluginSession::Get().Track().ExpireExpected();
        if (missing) {
            VEK_LOG("%u tray icons not added again after TaskbarCreated: no longer waited for\n",
                    static_cast<unsigned>(missing));
            CheckTrackState();
        }
    }
    if (!tray.taskbarAlive)
        return;
    NOTIFYICONDATAW probe = ProbeData(sessionWindow);
    probe.uFlags = NIF_STATE;
    probe.dwState = NIS_HIDDEN;
    probe.dwStateMask = NIS_HIDDEN;
    // The flag is copied under the lock, but the shell call runs without it. NIM_ADD is used the
    // first time and NIM_MODIFY after that.
    bool added;
    {
        MutexLock lock(tray.mutex);
        added = tray.probeAdded;
    }
    if (CurrentTaskbarSeam().NotifyIcon(added ? NIM_MODIFY : NIM_ADD, &probe)) {
        MutexLock lock(tray.mutex);
        tray.probeAdded = true;
        return;
    }
    // A failed add and a failed modify are treated alike. taskbarAlive turns false, which stops
    // further probes until MarkTaskbarAlive.
    VEK_LOG("TaskbarAlive: %u\n", static_cast<unsigned>(GetLastError()));
    {
        MutexLock lock(tray.mutex);
        tray.probeAdded = false;
    }
    VEK_LOG("Marking taskbar dead..\n");
    tray.taskbarAlive = false;
    SendChannelPayload(PKT_TASKBAR_CREATED, TaskbarCreated{0});
}

void MarkTaskbarAlive()
{
    TrayState& tray = Tray();
    {
        // The new taskbar does not hold the probe either: the next probe adds it again instead
        // of failing to modify it and declaring the new taskbar dead.
        MutexLock lock(tray.mutex);
        tray.probeAdded = false;
    }
    tray.taskbarAlive = true;
}

void StartTrayReAddWait()
{
    TrayState& tray = Tray();
    // The deadline may wrap past zero; the signed comparison in TaskbarAlive still orders it
    // correctly.
    tray.reAddDeadline = GetTickCount() + tray.reAddWaitMs;
    tray.reAddPending = true;
}

void DeleteTaskbarProbe(HWND sessionWindow, bool wasAdded)
{
    // Nothing is deleted unless the caller's flag says the probe was added.
    if (!wasAdded || !sessionWindow)
        return;
    NOTIFYICONDATAW probe = ProbeData(sessionWindow);
    CurrentTaskbarSeam().NotifyIcon(NIM_DELETE, &probe);
}

bool IsTaskbarMarkedAlive()
{
    return Tray().taskbarAlive;
}

void SetTrayReAddWaitMs(DWORD ms)
{
    Tray().reAddWaitMs = ms;
}
