// The plug-in's session state: the one owner of what its modules share. The channel connection,
// the clip helper, the counters that end an idle session, the mirrored tray icons, the task
// threads and the values of the exports and settings are held here, and each module is handed its
// part by this owner instead of reaching into another module's globals. Every part keeps its own
// lock: the owner adds none and takes none.
//
// One per process, made at its first use (whichever thread that is) and never replaced, so that
// a thread still running while the plug-in exits finds every part in place.
#pragma once

#include "CallbackTask.h"
#include "ChannelConnection.h"
#include "ClipHelper.h"
#include "PluginValues.h"
#include "TaskThreadSlot.h"
#include "TrackState.h"
#include "TrayState.h"

#include <atomic>

// The receiver of packets: the thread that runs them and the packet function. Cleared (not freed:
// the channel's dispatcher may still hold its address) by VirtualChannelExit.
struct ClientCallbackPair {
    std::atomic<TaskThreadSlot*> thread{nullptr};
    std::atomic<TaskCallback> packetFunction{nullptr};
};

class PluginSession {
public:
    static PluginSession& Get();

    PluginSession(const PluginSession&) = delete;
    PluginSession& operator=(const PluginSession&) = delete;

    ChannelSlot& Channel() { return m_channel; }
    ClipHelper& Clip() { return m_clip; }
    TrackState& Track() { return m_track; }
    TrayState& Tray() { return m_tray; }
    // Task thread 1 runs the packets and the periodic work; nothing is ever posted to task
    // thread 2, which runs until VirtualChannelExit stops it.
    TaskThreadSlot& TaskThread1() { return m_taskThread1; }
    TaskThreadSlot& TaskThread2() { return m_taskThread2; }
    ClientCallbackPair& CallbackPair() { return m_pair; }
    PluginValues& Values() { return m_values; }

private:
    PluginSession() : m_track(m_values) {}

    PluginValues m_values; // first: the parts below are given it
    TaskThreadSlot m_taskThread1;
    TaskThreadSlot m_taskThread2;
    ClientCallbackPair m_pair;
    ChannelSlot m_channel;
    TrackState m_track;
    TrayState m_tray;
    ClipHelper m_clip;
};
