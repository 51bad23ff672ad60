#pragma once
// Reaching into the credential dialog that the RDP control shows in this process: a monitor
// thread waits for the dialog and subclasses it, then either fills in the password the store
// holds and presses OK (auto-fill, for a relaunched client), or keeps the password typed when the
// user presses OK (capture, so that a relaunch need not ask again).
#include <atomic>
#include <windows.h>

#include "app/credentials/InstanceSubclass.h"

class CredentialStore;

class WindowsSecurityDialogSubclass : public InstanceSubclass {
public:
    enum Mode { Off = 0, AutoFill = 1, Capture = 2 };

    static WindowsSecurityDialogSubclass& instance();

    // No store gives Off; AutoFill needs both protected secrets in the store, else Off.
    void setMode(CredentialStore* store, int mode);
    int mode() const { return m_mode.load(); }
    CredentialStore* store() const { return m_store.load(); }

    void startMonitoring();
    // Ends the monitor thread (it unsubclasses the dialog). Bounded: messages sent to this thread
    // are handled while waiting, and a thread that does not end in time is left to end on its
    // own (monitoring cannot start again until it has).
    void stopMonitoring();
    bool isMonitoring() const { return m_thread != nullptr; }

    // The credential dialog of this process: a dialog that has a visible password field.
    HWND findWindow() override;
    LRESULT windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;

    // Rounds of the monitor loop so far (tests wait for rounds instead of time).
    unsigned monitorRounds() const { return m_rounds.load(); }

    static constexpr DWORD kPollMs = 50;
    static constexpr DWORD kStopWaitMs = 2000;
    static constexpr DWORD kSendTimeoutMs = 5000;

private:
    WindowsSecurityDialogSubclass();

    static DWORD WINAPI threadEntry(void* self);
    void monitorThread();
    void fillPassword();
    void capturePassword();

    std::atomic<bool> m_stop{false};
    HANDLE m_thread = nullptr;
    std::atomic<HWND> m_passwordField{nullptr};
    std::atomic<HWND> m_secondPasswordField{nullptr};
    std::atomic<HWND> m_okButton{nullptr};
    std::atomic<CredentialStore*> m_store{nullptr};
    std::atomic<int> m_mode{Off};
    HANDLE m_wake = nullptr; // set by stopMonitoring: the monitor thread need not sleep on
    std::atomic<unsigned> m_rounds{0};
    std::atomic<bool> m_reportedFallback{false};
};
