#pragma once
// What the session window reaches outside its own process state, gathered in one table so that a
// test can replace each piece: message boxes (a modal box nobody answers would hang a test), the
// plug-in's exports (the plug-in is loaded by the control, by path, so its exports are looked up in
// the process rather than linked), the plug-in's launch-request ring, the jump lists, and the two
// steps of the connect sequence that decide the mode and copy the settings into the control.
#include <QString>

#include <functional>
#include <windows.h>

class CMainWindow;
class SharedMemory;
namespace GovaConfig { class Items; }

struct SessionServices {
    // Answers IDOK, IDCANCEL, ... as MessageBoxW does.
    std::function<int(HWND owner, const QString& text, const QString& caption, UINT type)> messageBox;

    // The plug-in's exports; each does nothing when the plug-in is not loaded.
    std::function<void()> virtualChannelExit;
    std::function<void()> gotDisconnect;
    std::function<void()> clipAll;

    // Hands one launch request (an .rdp file's path) to the plug-in's ring; false when it was not
    // written (no ring, refused, timed out).
    std::function<bool(const QString& path)> notifyClientPlugin;
    // Lets the plug-in stop reading the ring and closes it.
    std::function<void()> closePluginSharedMemory;
    // Removes the connection copies handed over by other clients once the plug-in has read them.
    std::function<void()> sweepLaunchCopies;

    // After logon: the jump list of the connection (groupWithCm: the connection manager's).
    std::function<void(HWND window, const GovaConfig::Items* settings, bool groupWithCm, bool recent)> updateJumpList;

    // The connect sequence's mode decision and settings transfer; both answer true to go on.
    std::function<bool(CMainWindow& window, bool ownModeRequested)> detectRemoteAppMode;
    std::function<bool(CMainWindow& window)> applyControlSettings;
    // The session reverted from TS RemoteApp to the own mode while connecting: the start-up hands
    // the plug-in its ring and the connection file, as it does before an own-mode session.
    std::function<void()> preparePluginForOwnMode;

    // The table the client runs with.
    static SessionServices system();
    // Launch requests go to the plug-in through ring (the start-up's launch-request ring); the
    // ring is closed by closeRing at the end of an own-mode session. A request that names a copy
    // another client wrote for its launch (TemporaryConnectionFile.h) makes this process the
    // copy's owner: it is removed once the ring holds no record any more (the plug-in has read
    // it), and at the latest when the ring is closed.
    void useLaunchRing(SharedMemory* ring, std::function<void()> closeRing);
};
