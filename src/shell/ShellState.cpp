/*
 * Holds the single ShellState and the two exit flags polled by the main thread, and can put them
 * back to their start values for tests.
 */
#include "ShellState.h"

std::atomic<LONG> gTimeToExit{0};
std::atomic<LONG> gOkToQuit{0};

namespace {
// Made before the entry runs, released at process exit.
ShellState g_shell;
}

// Every caller gets the same object.
ShellState& Shell() { return g_shell; }

void ResetShellStateForTests()
{
    ShellState& shell = g_shell;
    gTimeToExit = 0;
    gOkToQuit = 0;
    shell.connection = nullptr;
    shell.gate.Set(false);
    shell.taskThread = nullptr;
    shell.helloReceived = false;
    shell.pumpRunning = false;
    shell.reconnected = false;
    shell.startOptions = 0;
    // The same numbers as the member initialisers in ShellState.h (notifyIconVersion 3, background
    // 0xff00ff, RemoteAppGraceTime 20); a changed default must be changed in both places.
    shell.notifyIconVersion = 3;
    shell.clientIsWindows7 = false;
    shell.taskbarAlive = true;
    for (auto& value : shell.workArea)
        value = 0;
    shell.lastPollTick = 0;
    shell.lastUpdateTick = 0;
    shell.verboseUpdate = false;
    shell.backgroundColor = 0xff00ff;
    shell.sessionGuid = GUID();
    // The pending disconnect is cancelled, not replaced by a new object.
    shell.pendingDisconnect.CancelPending();
    shell.sysProcs.clear();
    shell.killProcesses.clear();
    shell.settings.windowPollSleep = 150;
    shell.settings.windowPollSleepMin = 15;
    shell.settings.windowPollCpuSleep = 5;
    shell.settings.optimiseUpdates = 1;
    shell.settings.remoteAppGraceTime = 20;
    shell.settings.autoStartOptions = 0;
}
