// Clip recompute benchmark: VekSeamless.dll loaded as the RDP client loads it, N remote windows
// announced through the fake channel (each with its dummy taskbar window in the real VekDwh), the
// dummy windows below the session window and a few local windows between them, as in a session
// where the user has activated the remote windows. A batch moves one remote window (every window
// reported, as the shell does); one sample is the time from the batch's end (PKT_UPDATE_END, on
// which the plug-in recomputes) to the session window's new region.
// Not a test: it prints figures and fails only when the plug-in does not follow at all.
//
// usage: VekClipBench.exe [--windows N]... [--repeats K] [--occluders M] [--out PATH]
#include "TestWindows.h"
#include "WindowsTestSupport.h"

#include <libcommon/HelloPackets.h>
#include <libcommon/PacketCodes.h>
#include <libcommon/WorkAreaPackets.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr DWORD kWaitMs = 60000;
constexpr uint32_t kFirstWindow = 0x7000;
const char kModule[] = "C:\\Program Files\\Remote\\bench.exe";
constexpr int kColumns = 20, kCellW = 64, kCellH = 48, kWinW = 56, kWinH = 40;

struct Options {
    std::vector<int> windows;
    int repeats = 15;
    int occluders = 6;
    std::wstring out;
};

double Now()
{
    LARGE_INTEGER count, frequency;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    return 1000.0 * static_cast<double>(count.QuadPart) / static_cast<double>(frequency.QuadPart);
}

RECT CellRect(int index, int shift)
{
    const int x = (index % kColumns) * kCellW + shift, y = 60 + (index / kColumns) * kCellH;
    return RECT{x, y, x + kWinW, y + kWinH};
}

HWND MakeLocalWindow(const RECT& rect)
{
    return MakePlainWindow(L"VekBenchLocal", rect);
}

void Send(const Bytes& packet) { FakeRdpClient::Get().Deliver(packet); }

struct Result {
    int windows;
    std::vector<double> samples;
    int lost;
};

Result RunOne(int count, const Options& options)
{
    Result result{count, {}, 0};
    FakeRdpClient::Get().Reset();
    std::unique_ptr<ScriptedSessionWindow> session(new ScriptedSessionWindow());
    std::unique_ptr<LoadedPlugin> plugin(new LoadedPlugin(BinFolder() + L"VekSeamless.dll"));
    if (!plugin->Loaded()) {
        fprintf(stderr, "VekSeamless.dll not loaded\n");
        result.lost = options.repeats;
        return result;
    }
    CHANNEL_ENTRY_POINTS points = FakeRdpClient::Get().EntryPoints();
    FakeRdpClient::Get().CallEntry(plugin->VirtualChannelEntry, &points);
    FakeRdpClient::Get().Connected();
    const size_t before = FakeRdpClient::Get().WrittenCount();
    ShellHello hello;
    hello.sessionGuid.data1 = 0x0BE1C4;
    Send(MakePacket(PKT_HELLO, hello));
    FakeRdpClient::Get().WaitForWritten(before + 1, kWaitMs);
    Send(MakePacket(PKT_GETWORKAREA, WorkAreaRequest{0}));
    FakeRdpClient::Get().WaitForWritten(before + 2, kWaitMs);

    // All windows in one batch, as the shell's first poll reports them.
    for (int i = 0; i < count; ++i) {
        Send(WindowNewPacket(kFirstWindow + i, kModule));
        Send(WindowTitlePacket(kFirstWindow + i, "Bench " + std::to_string(i)));
    }
    // A batch without its end; then a work-area request, whose answer shows that task thread 1
    // has handled every packet before it.
    auto changes = [&](int shift) {
        Send(MakeEmptyPacket(PKT_UPDATE_BEGIN));
        for (int i = 0; i < count; ++i)
            Send(WindowChangedPacket(kFirstWindow + i, CellRect(i, i == 0 ? shift : 0),
                                     shift < 0 ? WindowChanged::kNew : WindowChanged::kStillThere));
        const size_t written = FakeRdpClient::Get().WrittenCount();
        Send(MakePacket(PKT_GETWORKAREA, WorkAreaRequest{0}));
        return FakeRdpClient::Get().WaitForWritten(written + 1, kWaitMs);
    };
    changes(-1);
    Send(MakeEmptyPacket(PKT_UPDATE_END));
    std::vector<HWND> dummies;
    PumpUntil([&] { return (dummies = DummyWindows()).size() >= static_cast<size_t>(count); }, kWaitMs);
    if (dummies.size() < static_cast<size_t>(count))
        fprintf(stderr, "only %zu of %d dummy windows\n", dummies.size(), count);

    // Z order from the top: the session window, the local windows, the dummy windows.
    SetWindowPos(session->Handle(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    for (HWND dummy : dummies)
        SetWindowPos(dummy, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    std::vector<HWND> locals;
    HRGN covered = CreateRectRgn(0, 0, 0, 0);
    for (int i = 0; i < options.occluders; ++i) {
        // Over the windows of the second row onwards, never over window 0.
        const RECT rect = {40 + i * 150, 120, 40 + i * 150 + 70, 170};
        HWND local = MakeLocalWindow(rect);
        SetWindowPos(local, session->Handle(), 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        locals.push_back(local);
        HRGN part = CreateRectRgnIndirect(&rect);
        CombineRgn(covered, covered, part, RGN_OR);
        DeleteObject(part);
    }

    for (int n = 0; n <= options.repeats; ++n) {
        const int shift = (n % 2) ? 4 : 0;
        HRGN expected = CreateRectRgn(0, 0, 0, 0);
        for (int i = 0; i < count; ++i) {
            const RECT rect = CellRect(i, i == 0 ? shift : 0);
            HRGN part = CreateRectRgnIndirect(&rect);
            CombineRgn(expected, expected, part, RGN_OR);
            DeleteObject(part);
        }
        CombineRgn(expected, expected, covered, RGN_DIFF);
        if (!changes(shift)) {
            ++result.lost;
            DeleteObject(expected);
            continue;
        }
        // The sample: the batch's end, on which the plug-in recomputes, to the new region.
        const double start = Now();
        Send(MakeEmptyPacket(PKT_UPDATE_END));
        // This thread's messages (the session window's) run while it waits; looked at every
        // millisecond, so that the sample is not rounded up to the wait's step.
        const bool seen = PumpUntil([&] { return ShowsExactly(session->Handle(), expected); }, kWaitMs, 1);
        const double took = Now() - start;
        DeleteObject(expected);
        // The first batch places the windows after the reordering: not a sample.
        if (n == 0)
            continue;
        if (seen)
            result.samples.push_back(took);
        else
            ++result.lost;
    }
    DeleteObject(covered);
    for (HWND local : locals)
        DestroyWindow(local);
    plugin->VirtualChannelExit();
    FakeRdpClient::Get().StopCompleter();
    session.reset();
    plugin.reset();
    WaitForProcessesToEnd(ChildProcessesNamed(L"VekDwh.exe"), kWaitMs);
    return result;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::wstring name = argv[i], value = argv[i + 1];
        if (name == L"--windows")
            options.windows.push_back(_wtoi(value.c_str()));
        else if (name == L"--repeats")
            options.repeats = _wtoi(value.c_str());
        else if (name == L"--occluders")
            options.occluders = _wtoi(value.c_str());
        else if (name == L"--out")
            options.out = value;
    }
    if (options.windows.empty())
        options.windows = {1, 50, 200};
    // The periodic check stays out of the way: every sample is one batch's recomputation.
    SetClientSetting(L"LocalUpdateTime", L"600000");
    SetClientSetting(L"DisconnectTimeout", L"400");
    FILE* out = options.out.empty() ? nullptr : _wfopen(options.out.c_str(), L"w");
    int failures = 0;
    for (int count : options.windows) {
        Result result = RunOne(count, options);
        std::sort(result.samples.begin(), result.samples.end());
        char line[256];
        if (result.samples.empty()) {
            snprintf(line, sizeof line, "recompute windows=%d samples=0 lost=%d\n", count, result.lost);
            ++failures;
        } else {
            const std::vector<double>& s = result.samples;
            snprintf(line, sizeof line, "recompute windows=%d samples=%zu lost=%d min_ms=%.2f median_ms=%.2f max_ms=%.2f\n",
                     count, s.size(), result.lost, s.front(), s[s.size() / 2], s.back());
        }
        fputs(line, stdout);
        fflush(stdout);
        if (out) {
            fputs(line, out);
            fflush(out);
        }
    }
    if (out)
        fclose(out);
    return failures ? 1 : 0;
}
