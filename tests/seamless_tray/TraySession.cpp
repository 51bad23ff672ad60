/*
 * Test harness for the tray tests. A global gtest environment loads the linked-in plug-in once
 * through the fake RDP client, installs a recording taskbar seam, and waits until VekDwh has
 * announced itself. On teardown it exits the plug-in and waits for the VekDwh children to end.
 * RecordingTaskbar answers the plug-in's notify-icon, icon-rect and tab calls from scripted values
 * and records them under one mutex, keeping probe calls apart from all others. The helpers deliver
 * packets, pump until matching written packets appear, and build tray records whose pixels encode
 * their coordinates.
 */
#include "TraySession.h"

#include <ClipHelper.h>
#include <DwhController.h>
#include <Plugin.h>
#include <TaskbarProbe.h>
#include <TrackState.h>

#include <libcommon/PacketCodes.h>
#include <libcommon/WorkAreaPackets.h>

#include <IconPixels.h>
#include <RegistryValues.h>
#include <gtest/gtest.h>

#include <memory>

namespace {


// Shared by every test; Taskbar() returns it, and the seam points at it only between SetUp and
// TearDown.
RecordingTaskbar g_taskbar;
// Null outside the environment, where SessionWindow() returns null and no call counts as the
// probe.
TestSessionWindow* g_window = nullptr;

BOOL VCAPITYPE PluginEntryPoint(PCHANNEL_ENTRY_POINTS points)
{
    return PluginEntry(points);
}

class TraySessionEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // The tests leave the session without windows or icons for long stretches: the idle
        // shutdown must not start meanwhile.
        ASSERT_TRUE(SetClientSetting(L"DisconnectTimeout", L"600000"));
        SetTaskbarSeam(&g_taskbar);
        FakeRdpClient::Get().Reset();
        g_window = new TestSessionWindow();
        CHANNEL_ENTRY_POINTS points = FakeRdpClient::Get().EntryPoints();
        ASSERT_TRUE(FakeRdpClient::Get().CallEntry(&PluginEntryPoint, &points));
        FakeRdpClient::Get().Connected();
        // Exactly one PKT_WORKAREA answer shows the channel is carrying packets both ways before
        // any test runs.
        ASSERT_EQ(1u, DeliverAndWait(MakePacket(PKT_GETWORKAREA, WorkAreaRequest{0}), PKT_WORKAREA, 1).size());
        // VekDwh has announced itself: dummy windows can be made.
        ASSERT_TRUE(PumpUntil([] { return DummyHostProcessId() != 0; }, kWaitMs));
    }

    void TearDown() override
    {
        // The plug-in exits while the session window and the seam still exist; both are removed
        // only afterwards.
        PluginExit();
        FakeRdpClient::Get().StopCompleter();
        delete g_window;
        g_window = nullptr;
        SetTaskbarSeam(nullptr);
        EXPECT_TRUE(WaitForProcessesToEnd(ChildProcessesNamed(L"VekDwh.exe"), kWaitMs));
    }
};

::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new TraySessionEnvironment());

} // namespace

BOOL RecordingTaskbar::NotifyIcon(DWORD message, NOTIFYICONDATAW* data)
{
    // A probe is the reserved id on the session window; probes never consume the before-add hook
    // or the scripted failures.
    const bool probe = data->uID == kTaskbarProbeId && data->hWnd == SessionWindow();
    if (message == NIM_ADD && !probe) {
        std::function<void()> hook;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            // The swap empties the slot, so the hook runs once. It runs outside the lock, so it
            // can call the recorder's own methods without deadlocking on the non-recursive mutex.
            hook.swap(m_beforeAdd);
        }
        if (hook)
            hook();
    }
    NotifyCall call;
    call.message = message;
    call.data = *data;
    // The pixels are read at call time, before the lock is taken.
    call.iconPixels = IconPixelsFromTop(data->hIcon);
    std::lock_guard<std::mutex> lock(m_lock);
    if (probe) {
        call.result = m_probeError;
        m_probes.push_back(call);
    } else {
        // Failures are used in order, and an empty queue means success. For example, FailNext({5,
        // 0}) makes the next call fail with 5 and the one after succeed.
        if (!m_failures.empty()) {
            call.result = m_failures.front();
            m_failures.pop_front();
        }
        m_calls.push_back(call);
    }
    // A nonzero result mimics a failing Shell_NotifyIconW: the error is set as the last error and
    // FALSE is returned.
    if (call.result) {
        SetLastError(call.result);
        return FALSE;
    }
    return TRUE;
}

void RecordingTaskbar::BeforeNextAdd(std::function<void()> hook)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_beforeAdd = std::move(hook);
}

HRESULT RecordingTaskbar::NotifyIconGetRect(const NOTIFYICONIDENTIFIER* identifier, RECT* rect)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_rectCalls.push_back(*identifier);
    *rect = m_rect;
    return m_rectResult;
}

HRESULT RecordingTaskbar::ActivateTab(HWND window, const std::function<void()>& afterInit)
{
    // afterInit runs before the window is recorded, outside the lock.
    afterInit();
    std::lock_guard<std::mutex> lock(m_lock);
    m_tabs.push_back(window);
    return S_OK;
}

std::vector<NotifyCall> RecordingTaskbar::Calls()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_calls;
}

std::vector<NotifyCall> RecordingTaskbar::ProbeCalls()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_probes;
}

size_t RecordingTaskbar::CallCount()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_calls.size();
}

void RecordingTaskbar::FailNext(std::initializer_list<DWORD> errors)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Replaces any failures still queued rather than adding to them.
    m_failures.assign(errors.begin(), errors.end());
}

void RecordingTaskbar::SetProbeError(DWORD error)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_probeError = error;
}

void RecordingTaskbar::SetRect(HRESULT result, const RECT& rect)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_rectResult = result;
    m_rect = rect;
}

std::vector<NOTIFYICONIDENTIFIER> RecordingTaskbar::RectCalls()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_rectCalls;
}

std::vector<HWND> RecordingTaskbar::Tabs()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_tabs;
}

// The probe error, the rect answer and a pending before-add hook are kept.
void RecordingTaskbar::Clear()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_calls.clear();
    m_probes.clear();
    m_failures.clear();
    m_rectCalls.clear();
    m_tabs.clear();
}

RecordingTaskbar& Taskbar()
{
    return g_taskbar;
}

HWND SessionWindow()
{
    return g_window ? g_window->Handle() : nullptr;
}

std::vector<WrittenPacket> WrittenOfType(uint32_t type, size_t from)
{
    std::vector<WrittenPacket> all = FakeRdpClient::Get().Written();
    std::vector<WrittenPacket> chosen;
    // `from` indexes all written packets regardless of type; from = 3 skips the first three.
    for (size_t i = from; i < all.size(); ++i) {
        if (all[i].header.type == type)
            chosen.push_back(all[i]);
    }
    return chosen;
}

std::vector<WrittenPacket> DeliverAndWait(const Bytes& packet, uint32_t type, size_t count)
{
    // The count is taken before delivery, so packets written earlier never satisfy the wait. On a
    // timeout the EXPECT fails, but whatever has arrived is still returned.
    const size_t before = FakeRdpClient::Get().WrittenCount();
    FakeRdpClient::Get().Deliver(packet);
    EXPECT_TRUE(PumpUntil([&] { return WrittenOfType(type, before).size() >= count; }, kWaitMs))
        << "waited for " << count << " packets of type " << type;
    return WrittenOfType(type, before);
}

void Settle()
{
    NotifyIconImage marker;
    marker.version = 4;
    marker.window = 0x5E771E00;
    marker.id = 0xFFFF;
    const size_t before = FakeRdpClient::Get().WrittenCount();
    FakeRdpClient::Get().Deliver(MakePacket(PKT_TRAY_SETFOCUS, marker));
    // Only a PKT_TRAY_RESULT carrying the marker's window ends the wait; results for other icons
    // are passed over.
    EXPECT_TRUE(PumpUntil(
        [&] {
            for (const WrittenPacket& packet : WrittenOfType(PKT_TRAY_RESULT, before)) {
                TrayResult result;
                if (packet.Decode(&result) && result.key.window == marker.window)
                    return true;
            }
            return false;
        },
        kWaitMs));
}

NotifyIconImage MakeIcon(uint32_t window, uint32_t id, const std::u16string& tip, uint8_t colorSeed)
{
    NotifyIconImage image;
    image.version = 4;
    image.window = window;
    image.id = id;
    image.flags = kNifMessage | kNifIcon | kNifTip;
    image.callbackMessage = 0x8123;
    // The handle value differs per seed, so icons of different seeds can be told apart.
    image.icon = 0x10000 + colorSeed;
    image.tip = tip;
    image.hasIconImage = true;
    // Rows as the wire carries them: the array's first row is the top one.
    for (int row = 0; row < 16; ++row) {
        for (int x = 0; x < 16; ++x) {
            // Three bytes per pixel, row-major: row 2, x 3 starts at (2*16+3)*3 = 105.
            uint8_t* pixel = &image.iconColor[(row * 16 + x) * 3];
            pixel[0] = static_cast<uint8_t>(x * 16);   // blue
            pixel[1] = static_cast<uint8_t>(row * 16); // green
            pixel[2] = colorSeed;                      // red
        }
    }
    image.iconMask.fill(0); // opaque everywhere
    return image;
}

uint32_t ExpectedPixel(uint8_t colorSeed, int x, int y)
{
    // Mirrors MakeIcon. Seed 0x40 at x 3, y 2 gives red 0x40, green 32 (0x20) and blue 48 (0x30),
    // so the pixel is 0x402030.
    return (static_cast<uint32_t>(colorSeed) << 16) | (static_cast<uint32_t>(y * 16) << 8) | static_cast<uint32_t>(x * 16);
}

Bytes AddPacket(const NotifyIconImage& image, uint32_t systemProcess)
{
    TrayAdd add;
    add.systemProcess = systemProcess;
    add.image = image;
    return MakePacket(PKT_TRAY_ADD, add);
}
