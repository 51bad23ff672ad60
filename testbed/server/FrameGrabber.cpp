#include "FrameGrabber.h"

#include "ServerLog.h"

#include <windows.h>

#include <cstring>

namespace testbed {

constexpr DWORD kSlowStopMs = 5000;

void FrameGrabber::Start(uint32_t intervalMs)
{
    m_stopEvent.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    m_doneEvent.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    m_thread = std::thread([this, intervalMs] {
        Run(intervalMs);
        SetEvent(m_doneEvent.Get());
    });
}

void FrameGrabber::Stop()
{
    if (m_thread.joinable()) {
        SetEvent(m_stopEvent.Get());
        if (WaitForSingleObject(m_doneEvent.Get(), kSlowStopMs) == WAIT_TIMEOUT) {
            const int phase = m_phase;
            ServerLog("frames: the grabber is still %s after %lu ms",
                      phase == kSending ? "sending" : phase == kCapturing ? "capturing" : "waiting", kSlowStopMs);
        }
        m_thread.join();
    }
}

std::vector<uint8_t> FrameGrabber::Capture()
{
    const int x = GetSystemMetrics(SM_XVIRTUALSCREEN);
    const int y = GetSystemMetrics(SM_YVIRTUALSCREEN);
    const int width = GetSystemMetrics(SM_CXVIRTUALSCREEN);
    const int height = GetSystemMetrics(SM_CYVIRTUALSCREEN);
    if (width <= 0 || height <= 0)
        return {};
    HDC screen = GetDC(nullptr);
    if (!screen)
        return {};
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // top-down rows, as the frame carries them
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = memory ? CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
    std::vector<uint8_t> frame;
    if (bitmap) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        if (BitBlt(memory, 0, 0, width, height, screen, x, y, SRCCOPY)) {
            GdiFlush();
            const size_t pixelBytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
            frame.resize(8 + pixelBytes);
            const uint32_t size[2] = {static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
            memcpy(frame.data(), size, sizeof(size));
            memcpy(frame.data() + 8, bits, pixelBytes);
        }
        SelectObject(memory, old);
        DeleteObject(bitmap);
    }
    if (memory)
        DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return frame;
}

void FrameGrabber::Run(uint32_t intervalMs)
{
    std::vector<uint8_t> last;
    bool warned = false;
    while (WaitForSingleObject(m_stopEvent.Get(), intervalMs) == WAIT_TIMEOUT) {
        if (!m_link.IsAttached() && !m_fallback.IsAttached())
            continue;
        m_phase = kCapturing;
        std::vector<uint8_t> frame = Capture();
        m_phase = kWaiting;
        if (frame.empty()) {
            if (!warned)
                ServerLog("frames: the screen cannot be captured (%lu)", GetLastError());
            warned = true;
            continue;
        }
        const bool force = m_force.exchange(false);
        if (!force && frame == last)
            continue;
        const ClientLink& link = m_link.IsAttached() ? m_link : m_fallback;
        m_phase = kSending;
        const bool sent = link.Send(kFrame, 0, static_cast<uint32_t>(frame.size()), frame.data(),
                                    static_cast<uint32_t>(frame.size()));
        m_phase = kWaiting;
        if (sent)
            last.swap(frame);
        else
            m_force = true; // the client left mid-send: the next one gets a full picture
    }
}

} // namespace testbed
