/*
 * Keeps an interlocked lock count and runs a Win32 message loop. WinMain calls PreMessageLoop,
 * RunMessageLoop and PostMessageLoop in that order, and the loop ends at WM_QUIT, which Unlock
 * posts when the count reaches zero.
 */
#include "session/host/ExeModule.h"

namespace vekhost {

ExeModule::ExeModule() : m_mainThread(GetCurrentThreadId()) {}

ExeModule::~ExeModule() = default;

LONG ExeModule::Lock() {
    return InterlockedIncrement(&m_lockCount);
}

LONG ExeModule::Unlock() {
    LONG count = InterlockedDecrement(&m_lockCount);
    if (count == 0) PostThreadMessageW(m_mainThread, WM_QUIT, 0, 0);
    return count;
}

HRESULT ExeModule::PreMessageLoop(int) {
    return S_OK;
}

void ExeModule::RunMessageLoop() {
    MSG msg;
    for (;;) {
        BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) { m_exitCode = static_cast<int>(msg.wParam); return; }
        if (got == -1) { m_exitCode = -1; return; }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

HRESULT ExeModule::PostMessageLoop() {
    return S_OK;
}

int ExeModule::WinMain(int showCommand) {
    // Rebinds Unlock's quit target to the thread that runs the loop, so its WM_QUIT reaches this
    // loop.
    m_mainThread = GetCurrentThreadId();
    m_exitCode = 0;
    HRESULT hr = PreMessageLoop(showCommand);
    if (FAILED(hr)) return static_cast<int>(hr);
    RunMessageLoop();
    HRESULT post = PostMessageLoop();
    if (FAILED(post)) return static_cast<int>(post);
    return m_exitCode;
}

} // namespace vekhost
