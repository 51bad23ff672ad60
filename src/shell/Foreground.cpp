/*
 * Reports activations to the client and carries out the activations it asks for.
 * SetForegroundWindowWithRetry alternates SetForegroundWindow with a request to the hook in the
 * current foreground window's thread, and returns at the first success. OnWindowActivated filters
 * out background windows, the tray window, null and minimized windows. It then sends
 * PKT_WINDOW_ACTIVATE only while the protocol gate is open, testing and sending under one hold.
 */
#include "Foreground.h"

#include "BackgroundWindows.h"
#include "HandleWord.h"
#include "ProgramWindowMessage.h"
#include "ShellConnection.h"
#include "ShellState.h"
#include "ShellTray.h"
#include "VekWinShellTray.h"

#include <libcommon/DebugLog.h>
#include <libcommon/PacketCodes.h>
#include <libcommon/WindowUtils.h>

#include <shellhook/ShellHook.h>

void SendWindowActivate(HWND window) { SendPayloadToClient(PKT_WINDOW_ACTIVATE, WindowTarget{HandleWord(window)}); }

int SetForegroundWindowWithRetry(HWND window)
{
    CloseOpenMenus();
    // Looked up once, before the loop, instead of on every attempt.
    const UINT seamlessMessage = GetSeamlessMessage();
    for (int attempt = 0; attempt < kForegroundAttempts; ++attempt) {
        VEK_LOG("ATEMPT SFGW (0x%lx)!\n", HandleText(window));
        if (SetForegroundWindow(window))
            return 1;
        VEK_LOG("FAILED SFGW!");
        VEK_LOG("TRY SET FOREGROUND WINDOW MSG\n");
        HWND foreground = GetForegroundWindow();
        if (foreground) {
            // The hook in the foreground window's thread may activate any window. A program that
            // does not answer must not hold the read thread: the send gives up after a time-out.
            LRESULT answer = 0;
            // lParam carries the window to activate. A nonzero answer counts as success, while a
            // failed or timed-out send leaves answer at 0 and the loop goes on.
            SendToProgramWindow(foreground, seamlessMessage, 0, reinterpret_cast<LPARAM>(window), &answer);
            if (answer)
                return 1;
            VEK_LOG("Failed with 0x%lu - (possibly menu open) try %lu\n", 0ul, static_cast<unsigned long>(attempt));
        } else {
            VEK_LOG("Failed completely to set foreground, GetForegroundWindowBug, sleeping and trying again (%lu)!",
                    static_cast<unsigned long>(attempt));
        }
        // Attempt 0 sleeps 0 ms, so the first retry follows at once; attempt 99 sleeps 198 ms.
        Sleep(static_cast<DWORD>(2 * attempt));
    }
    return 0;
}

void VekWinShellTray::OnWindowActivated(HWND window)
{
    VEK_LOG("VekWinShellTray::OnWindowActivated(0x%lx)\n", HandleText(window));
    // These early returns come before the gate is held, so windows that are never reported never
    // wait on the gate's mutex.
    if (BackgroundWindows::Contains(window)) {
        VEK_LOG("ACTIVATE BACKGROUND WINDOW!");
        return;
    }
    if (!window || window == ShellTrayWindow()) {
        VEK_LOG("ACTIVATE SHELL WINDOW!");
        return;
    }
    if (IsIconic(window))
        return;
    ProtocolGate& gate = Shell().gate;
    ProtocolGateHold hold(gate);
    if (gate.IsOpen())
        SendWindowActivate(window);
}
