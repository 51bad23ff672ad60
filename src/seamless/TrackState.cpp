/*
 * Keeps three counters under one mutex: local windows, mirrored tray icons, and icons expected
 * back after a taskbar restart. It arms an idle timer on a given window once all three are zero.
 * Adding a window or icon kills an armed timer, while removals only lower their counter, and
 * CheckTrackState then arms the timer if everything is zero. When the timer fires, OnTimer sets
 * the shutting-down flag if still idle, and arming then does nothing until Reset clears it.
 */
#include "TrackState.h"

#include "PluginSession.h"
#include "SessionWindow.h"

#include <libcommon/DebugLog.h>

void TrackState::LogLocked(const char* what)
{
    VEK_LOG("TrackState: %s %u/%u/%u\n", what, m_windows, m_icons, m_expected);
}

void TrackState::AddWindow()
{
    MutexLock lock(m_mutex);
    ++m_windows;
    KillTimerLocked();
    LogLocked("Add");
}

void TrackState::RemoveWindow()
{
    MutexLock lock(m_mutex);
    // A remove without its add (a record the counters never saw) must not wrap round to 2^32 - 1
    // and keep the session busy for ever.
    if (m_windows > 0)
        --m_windows;
    LogLocked("Remove");
}

void TrackState::AddIcon()
{
    MutexLock lock(m_mutex);
    // MarkExpect moved the mirrored icons into expected, so each returning icon pays one off: from
    // icons 3 MarkExpect gives expected 3, icons 0, and two adds then leave expected 1, icons 2.
    if (m_expected > 0)
        --m_expected;
    ++m_icons;
    KillTimerLocked();
    LogLocked("Add");
}

void TrackState::RemoveIcon()
{
    MutexLock lock(m_mutex);
    if (m_icons > 0)
        --m_icons;
    LogLocked("Remove");
}

void TrackState::MarkExpect()
{
    MutexLock lock(m_mutex);
    // Adds rather than assigns, so a second restart before the first batch came back keeps the
    // earlier ones expected.
    m_expected += m_icons;
    m_icons = 0;
    LogLocked("MarkExpect");
}

uint32_t TrackState::ExpireExpected()
{
    MutexLock lock(m_mutex);
    const uint32_t expected = m_expected;
    m_expected = 0;
    LogLocked("ExpireExpected");
    return expected;
}

bool TrackState::StartIdleTimerIfIdle(HWND window)
{
    MutexLock lock(m_mutex);
    if (m_windows != 0 || m_icons != 0 || m_expected != 0)
        return false;
    // ArmTimer's body: the mutex is recursive, but one lock scope keeps the test and the arming
    // together.
    if (m_shuttingDown)
        return true;
    KillTimerLocked();
    m_timerWindow = window;
    const UINT timeout = static_cast<UINT>(m_values.DisconnectTimeout());
    // A null window arms nothing and leaves m_idleTimer 0, so IsTimerArmed reports false; the
    // window is stored because KillTimer must name the same window the timer was set on.
    m_idleTimer = window ? ::SetTimer(window, kIdleTimerId, timeout, nullptr) : 0;
    return true;
}

bool TrackState::IsIdle()
{
    MutexLock lock(m_mutex);
    return m_windows == 0 && m_icons == 0 && m_expected == 0;
}

void TrackState::ArmTimer(HWND window)
{
    MutexLock lock(m_mutex);
    if (m_shuttingDown)
        return;
    KillTimerLocked();
    m_timerWindow = window;
    const UINT timeout = static_cast<UINT>(m_values.DisconnectTimeout());
    m_idleTimer = window ? ::SetTimer(window, kIdleTimerId, timeout, nullptr) : 0;
}

void TrackState::KillTimerLocked()
{
    if (m_idleTimer) {
        ::KillTimer(m_timerWindow, kIdleTimerId);
        m_idleTimer = 0;
    }
}

void TrackState::KillTimer()
{
    MutexLock lock(m_mutex);
    KillTimerLocked();
}

bool TrackState::OnTimer()
{
    MutexLock lock(m_mutex);
    // Killed first because a SetTimer timer keeps firing until it is killed; a false result leaves
    // the flag clear so a later check can arm again.
    KillTimerLocked();
    if (m_windows != 0 || m_icons != 0 || m_expected != 0)
        return false;
    m_shuttingDown = true;
    return true;
}

void TrackState::Reset()
{
    MutexLock lock(m_mutex);
    KillTimerLocked();
    m_shuttingDown = false;
}

TrackState::Counters TrackState::Get()
{
    MutexLock lock(m_mutex);
    return Counters{m_windows, m_icons, m_expected};
}

bool TrackState::IsShuttingDown()
{
    MutexLock lock(m_mutex);
    return m_shuttingDown;
}

bool TrackState::IsTimerArmed()
{
    MutexLock lock(m_mutex);
    return m_idleTimer != 0;
}

void TrackState::ResetForTest()
{
    MutexLock lock(m_mutex);
    KillTimerLocked();
    m_windows = m_icons = m_expected = 0;
    m_shuttingDown = false;
}

void CheckTrackState()
{
    PluginSession::Get().Track().StartIdleTimerIfIdle(FindSessionWindow());
}
