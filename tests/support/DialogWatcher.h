#pragma once
// Test support: answers the modal windows this process shows (message boxes, "DEBUG ASSERTION"
// reports) from a thread of its own, so that the code under test does not wait for a user, and
// records their classes, captions and texts for the test to check.
#include <libcommon/AssertWindow.h>

#include "WaitUntil.h"

#include <atomic>
#include <cstring>
#include <iterator>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>
#include <windows.h>

class DialogWatcher {
public:
    struct Seen {
        std::string windowClass, caption, text;
    };
    DialogWatcher() : m_thread([this] { Run(); }) {}
    ~DialogWatcher()
    {
        m_stop = true;
        m_thread.join();
    }
    DialogWatcher(const DialogWatcher&) = delete;
    DialogWatcher& operator=(const DialogWatcher&) = delete;

    // The windows answered since the last call.
    std::vector<Seen> Take()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        std::vector<Seen> seen;
        seen.swap(m_seen);
        return seen;
    }
    // The texts of the windows answered and not taken yet (they stay).
    std::vector<std::string> Texts()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        std::vector<std::string> texts;
        for (const Seen& seen : m_seen)
            texts.push_back(seen.text);
        return texts;
    }
    // Waits until count windows have been answered (or ms have passed), then takes them.
    std::vector<Seen> WaitFor(size_t count, DWORD ms = 10000)
    {
        WaitUntil([&] {
            std::lock_guard<std::mutex> lock(m_lock);
            return m_seen.size() >= count;
        }, ms, 20);
        return Take();
    }

private:
    static std::string TextOf(HWND window)
    {
        char text[4096] = {};
        if (window)
            GetWindowTextA(window, text, sizeof(text));
        return text;
    }
    static BOOL CALLBACK Visit(HWND window, LPARAM param)
    {
        DialogWatcher* self = reinterpret_cast<DialogWatcher*>(param);
        DWORD pid = 0;
        GetWindowThreadProcessId(window, &pid);
        if (pid != GetCurrentProcessId() || !IsWindowVisible(window) || self->m_answered.count(window))
            return TRUE;
        char className[64] = {};
        GetClassNameA(window, className, sizeof(className));
        // Only the dialogs' texts are asked for: the window text of any other window of this
        // process is a message to its thread, which may be waiting for this watcher.
        if (strcmp(className, "ASSERTWin") != 0 && strcmp(className, "#32770") != 0)
            return TRUE;
        const bool assertWindow = strcmp(className, "ASSERTWin") == 0;
        Seen seen{className, TextOf(window), TextOf(GetDlgItem(window, assertWindow ? kAssertTextId : 0xFFFF))};
        self->m_answered.insert(window);
        {
            // Recorded before the answer: the code under test goes on once the window is answered,
            // and a test that looks then must find it, however late this thread runs again.
            std::lock_guard<std::mutex> lock(self->m_lock);
            self->m_seen.push_back(seen);
        }
        if (assertWindow)
            PostMessageW(window, WM_COMMAND, MAKEWPARAM(kAssertContinueId, BN_CLICKED),
                         reinterpret_cast<LPARAM>(GetDlgItem(window, kAssertContinueId)));
        else
            PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        return TRUE;
    }
    void Run()
    {
        while (!m_stop) {
            EnumWindows(&Visit, reinterpret_cast<LPARAM>(this));
            // Forget windows that are gone, so that a later window with a reused handle counts.
            for (auto it = m_answered.begin(); it != m_answered.end();)
                it = IsWindow(*it) ? std::next(it) : m_answered.erase(it);
            Sleep(20);
        }
    }

    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    std::vector<Seen> m_seen;
    std::set<HWND> m_answered;
    std::thread m_thread;
};
