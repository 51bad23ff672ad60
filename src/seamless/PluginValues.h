// The values the plug-in's exports and its settings give: each read and written whole, from any
// thread.
#pragma once

#include <libcommon/Mutex.h>

#include <atomic>
#include <windows.h>

constexpr int kAutoStartOptionsUnset = 256;
// EnableLayered: a colour at or above this means "the session shell's background colour".
constexpr COLORREF kLayeredUseShellColor = 0x1000000;

struct LayeredRequest {
    bool requested = false;
    COLORREF color = 0x00FF00FF;
};

class PluginValues {
public:
    PluginValues() = default;
    PluginValues(const PluginValues&) = delete;
    PluginValues& operator=(const PluginValues&) = delete;

    HINSTANCE Instance() const { return m_instance; }
    void SetInstance(HINSTANCE instance) { m_instance = instance; }
    LONG LocalUpdateTime() const { return m_localUpdateTime; }
    LONG DisconnectTimeout() const { return m_disconnectTimeout; }
    // The settings' LocalUpdateTime and DisconnectTimeout (Setup).
    void SetTimes(LONG localUpdateTime, LONG disconnectTimeout)
    {
        m_localUpdateTime = localUpdateTime;
        m_disconnectTimeout = disconnectTimeout;
    }
    int AutoStartOptions() const { return m_autoStartOptions; }
    void SetAutoStartOptions(int options) { m_autoStartOptions = options; }
    // False when SetWorkareaInfo never gave a rectangle.
    bool GetWorkareaOverride(RECT* rect);
    void SetWorkareaOverride(const RECT& rect);
    LayeredRequest GetLayeredRequest();
    void RequestLayered(COLORREF color);

private:
    std::atomic<HINSTANCE> m_instance{nullptr};
    std::atomic<LONG> m_localUpdateTime{150};
    std::atomic<LONG> m_disconnectTimeout{20000};
    std::atomic<int> m_autoStartOptions{kAutoStartOptionsUnset};

    Mutex m_lock; // the two records below
    bool m_workareaGiven = false;
    RECT m_workarea = {};
    LayeredRequest m_layered;
};
