// Synchronous messages to other programs' windows give up on a program that does not answer,
// instead of holding the shell's thread for as long as the program hangs.
#include "ProgramWindowMessage.h"

#include <WaitUntil.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

constexpr UINT kQuestion = WM_APP + 11;

LRESULT CALLBACK Answer(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kQuestion)
        return 4321;
    return DefWindowProcW(window, message, wParam, lParam);
}

// A window on a thread of its own that pumps or, when hung is set, sleeps without pumping.
class OtherThreadWindow {
public:
    OtherThreadWindow()
    {
        m_thread = std::thread([this] {
            WNDCLASSW windowClass = {};
            windowClass.lpfnWndProc = &Answer;
            windowClass.hInstance = GetModuleHandleW(nullptr);
            windowClass.lpszClassName = L"VekProgramWindowTest";
            RegisterClassW(&windowClass);
            window = CreateWindowExW(0, L"VekProgramWindowTest", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                     windowClass.hInstance, nullptr);
            ready = true;
            MSG message;
            while (!stop) {
                hanging = hung.load();
                if (hanging) {
                    Sleep(10); // a hung program: nothing is answered
                    continue;
                }
                while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
                    DispatchMessageW(&message);
                MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
            }
            DestroyWindow(window);
        });
        EXPECT_TRUE(WaitUntil([this] { return ready.load(); }, 30000));
    }
    ~OtherThreadWindow()
    {
        stop = true;
        m_thread.join();
    }

    HWND window = nullptr;
    std::atomic<bool> ready{false}, hung{false}, stop{false};
    std::atomic<bool> hanging{false}; // the thread has seen hung and stopped answering

private:
    std::thread m_thread;
};

TEST(ProgramWindowMessage, AnsweringWindowAnswersAndAHungOneCostsOnlyTheTimeOut)
{
    OtherThreadWindow other;
    LRESULT result = 0;
    ASSERT_TRUE(SendToProgramWindow(other.window, kQuestion, 0, 0, &result, 2000));
    EXPECT_EQ(result, 4321);

    other.hung = true;
    ASSERT_TRUE(WaitUntil([&] { return other.hanging.load(); }, 5000));
    const DWORD started = GetTickCount();
    result = 99;
    EXPECT_FALSE(SendToProgramWindow(other.window, kQuestion, 0, 0, &result, 300));
    const DWORD took = GetTickCount() - started;
    EXPECT_EQ(result, 0);
    EXPECT_LT(took, 2000u);

    EXPECT_FALSE(SendToProgramWindow(nullptr, kQuestion, 0, 0, &result, 300));
    other.hung = false;
}

} // namespace
