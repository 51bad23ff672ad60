// One plug-in session for the whole test program: the plug-in's library is linked in, so its
// process-wide state (the session window's subclass, VekDwh) exists once; every test works with
// icons and windows of its own.
#pragma once

#include "PluginHarness.h"

#include <TaskbarSeam.h>

#include <libcommon/TrayPackets.h>

#include <deque>
#include <mutex>
#include <vector>

constexpr DWORD kWaitMs = 10000;

// One call of Shell_NotifyIconW as the seam saw it, with the icon's pixels read at call time
// (top row first, 0x00RRGGBB).
struct NotifyCall {
    DWORD message = 0;
    NOTIFYICONDATAW data = {};
    std::vector<uint32_t> iconPixels;
    DWORD result = 0; // the error given (0: success)
};

class RecordingTaskbar : public TaskbarSeam {
public:
    BOOL NotifyIcon(DWORD message, NOTIFYICONDATAW* data) override;
    HRESULT NotifyIconGetRect(const NOTIFYICONIDENTIFIER* identifier, RECT* rect) override;
    HRESULT ActivateTab(HWND window, const std::function<void()>& afterInit) override;

    // Calls other than the taskbar probe, in order.
    std::vector<NotifyCall> Calls();
    std::vector<NotifyCall> ProbeCalls();
    size_t CallCount();
    // The next calls (not the probe) fail with these errors in turn (0: succeeds).
    void FailNext(std::initializer_list<DWORD> errors);
    // Every probe fails with this error (0: succeeds).
    void SetProbeError(DWORD error);
    // Runs once, on the calling thread, when the next NIM_ADD (not the probe) arrives, before it
    // is taken: what another thread might do at that moment.
    void BeforeNextAdd(std::function<void()> hook);
    void SetRect(HRESULT result, const RECT& rect);
    std::vector<NOTIFYICONIDENTIFIER> RectCalls();
    std::vector<HWND> Tabs();
    void Clear();

private:
    std::mutex m_lock;
    std::vector<NotifyCall> m_calls;
    std::vector<NotifyCall> m_probes;
    std::deque<DWORD> m_failures;
    std::function<void()> m_beforeAdd;
    DWORD m_probeError = 0;
    HRESULT m_rectResult = S_OK;
    RECT m_rect = {};
    std::vector<NOTIFYICONIDENTIFIER> m_rectCalls;
    std::vector<HWND> m_tabs;
};

RecordingTaskbar& Taskbar();
HWND SessionWindow();

// Delivers the packet and waits for count more written packets of that type; returns them.
std::vector<WrittenPacket> DeliverAndWait(const Bytes& packet, uint32_t type, size_t count);
// Written packets of that type after the first `from` written ones.
std::vector<WrittenPacket> WrittenOfType(uint32_t type, size_t from = 0);
// Waits until the plug-in has handled every packet delivered so far (a PKT_TRAY_SETFOCUS for an
// icon nobody has is answered, and task thread 1 runs packets in order).
void Settle();

// A tray record with a tip and a 16 x 16 icon whose pixels encode (x, row).
NotifyIconImage MakeIcon(uint32_t window, uint32_t id, const std::u16string& tip, uint8_t colorSeed = 0x40);
// The pixel the icon of MakeIcon(seed) shows at (x, y) (y from the top), 0x00RRGGBB.
uint32_t ExpectedPixel(uint8_t colorSeed, int x, int y);
Bytes AddPacket(const NotifyIconImage& image, uint32_t systemProcess = 0);
