/*
 * Runs a hidden window on a thread of its own that receives the registered protocol message,
 * answers pings and the two handshake codes, and queues every non-ping message with its code, id,
 * lParam and arrival tick. The constructor blocks until Run has set m_window and m_ready under
 * m_mutex, so Window() and Message() are settled once it returns. WaitFor and Pending read the
 * queue under the same mutex and are woken through m_changed. Destroy closes the window, which
 * ends the message loop, so the thread can be joined.
 */
#include "FakeController.h"

#include <SteadyClock.h>

#include <chrono>

namespace {
const wchar_t kControllerClass[] = L"VekDwhTestController";
}

FakeController::FakeController(const wchar_t* desktop)
{
    std::wstring desktopName = desktop ? desktop : L"";
    // The lambda keeps its own copy of the name, so the c_str it hands Run stays valid on the new
    // thread; an empty name becomes null and leaves the thread on the process's own desktop.
    m_thread = std::thread([this, desktopName] { Run(desktopName.empty() ? nullptr : desktopName.c_str()); });
    std::unique_lock<std::mutex> lock(m_mutex);
    // m_ready is set even when window creation failed, so callers check Window() for null.
    m_changed.wait(lock, [this] { return m_ready; });
}

FakeController::~FakeController()
{
    Destroy();
}

std::wstring FakeController::HandleText() const
{
    // unsigned long is 32 bits on Windows, so this is the handle's low 32 bits in decimal.
    return std::to_wstring(static_cast<unsigned long>(reinterpret_cast<uintptr_t>(m_window)));
}

void FakeController::Run(const wchar_t* desktop)
{
    if (desktop) {
        // A thread may change desktops only before it owns a window.
        HDESK handle = OpenDesktopW(desktop, 0, FALSE, GENERIC_ALL);
        if (handle)
            SetThreadDesktop(handle);
    }
    m_message = RegisterWindowMessageW(kDummyWindowMessageName);
    WNDCLASSW wc = {};
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kControllerClass;
    RegisterClassW(&wc); // a second controller in the process finds it registered
    // Never shown: nothing here needs it on screen, and Wine's X11 driver takes about 2 s to take
    // a shown window off the screen again (measured), which every test would pay at its end.
    HWND window = CreateWindowExW(0, kControllerClass, L"Fake session window", WS_OVERLAPPEDWINDOW,
                                  20, 20, 240, 120, nullptr, nullptr, wc.hInstance, this);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_window = window;
        m_ready = true;
    }
    m_changed.notify_all();
    // Without a window there is nothing to pump, so the thread ends here and Destroy only joins
    // it.
    if (!window)
        return;
    MSG msg;
    // WM_QUIT (from WM_DESTROY) makes GetMessageW return 0, and an error makes it return -1;
    // either ends the loop.
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

LRESULT CALLBACK FakeController::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        // The this pointer passed to CreateWindowExW is kept in the window so later calls find the
        // object; any message arriving before WM_NCCREATE sees null and goes to DefWindowProcW.
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<FakeController*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // If RegisterWindowMessageW failed, m_message is 0, and this check keeps WM_NULL from being
    // taken as a protocol message.
    if (self && message == self->m_message && message != 0) {
        const uint16_t code = ControllerCode(wParam);
        if (code == VEK_PING) {
            // exchange(0) consumes the request, so a single BlockNextPing holds only one ping.
            if (DWORD block = self->m_blockNextPingMs.exchange(0)) {
                Sleep(block); // a busy controller: the hold is what is tested
                ++self->m_blockedPings;
            }
            ++self->m_pings;
            self->m_lastPingTick = SteadyMs();
            return self->m_pingAnswer;
        }
        {
            std::lock_guard<std::mutex> lock(self->m_mutex);
            self->m_received.push_back({code, ControllerId(wParam), lParam, SteadyMs()});
        }
        self->m_changed.notify_all();
        // VEK_INIT and VEK_INIT2 are still queued before this answer, which is how HostSession
        // waits for them.
        return (code == VEK_INIT || code == VEK_INIT2) ? kHandshakeAnswer : 0;
    }
    switch (message) {
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    case WM_DESTROY:
        if (self)
            self->m_destroyedTick = SteadyMs();
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

bool FakeController::WaitFor(uint16_t code, uint16_t id, DWORD timeoutMs, ControllerMessage* out, bool anyId)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    auto found = m_received.end();
    // The scan runs oldest first, so the earliest match wins; on timeout wait_for returns the
    // predicate's last result.
    bool ok = m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        for (auto it = m_received.begin(); it != m_received.end(); ++it) {
            if (it->code == code && (anyId || it->id == id)) {
                found = it;
                return true;
            }
        }
        return false;
    });
    if (!ok)
        return false;
    if (out)
        *out = *found;
    // The message is taken out, so a second WaitFor for the same code needs a new arrival.
    m_received.erase(found);
    return true;
}

size_t FakeController::Pending(uint16_t code)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    size_t n = 0;
    for (const ControllerMessage& m : m_received)
        n += m.code == code;
    return n;
}

void FakeController::Clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_received.clear();
}

void FakeController::Destroy()
{
    if (!m_thread.joinable())
        return;
    // SendMessageW blocks until the window thread has handled WM_CLOSE, which destroys the window
    // and posts the quit that ends Run.
    if (m_window && IsWindow(m_window))
        SendMessageW(m_window, WM_CLOSE, 0, 0);
    m_thread.join();
}
