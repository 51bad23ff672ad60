// The session bridge of the x64 stand-in: every PluginDlls entry entered through the testbed's
// channel host, the channels linked to the stand-in terminal server, the session's display frames
// painted into the control's window, and the end of the session reported as OnDisconnected.
//
//   VEK_MSTSCAX_SERVER_PORT   the stand-in server's port on 127.0.0.1 (no bridge when unset)
//
// A session that the server ends (log-off) fires Disconnected(2) with extended reason 2 (logged
// off by the session); a link that breaks fires Disconnected(0x904), the network-loss reason.
// Threads: the link's reader stores frames and posts to the control's window; the channel host's
// shutdown runs on a thread of its own and the window's thread keeps pumping while it waits,
// because the plug-in may be sending to the client's windows meanwhile.
#include "SessionLink.h" // first: winsock2.h before windows.h
#include "ChannelHost.h"
#include "FramePainter.h"

#include "SessionBridge.h"
#include "StandInControl.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace standin {
namespace {

struct Frame {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels;
};

std::wstring TrimmedEntry(const std::wstring& text) {
    size_t a = text.find_first_not_of(L" \t\"");
    if (a == std::wstring::npos) return std::wstring();
    size_t b = text.find_last_not_of(L" \t\"");
    return text.substr(a, b - a + 1);
}

class LiveBridge final : public SessionBridge {
public:
    explicit LiveBridge(StandInControl& control) : m_control(control) {}

    ~LiveBridge() override {
        Disconnect();
        // Wait for the shutdown thread while serving this thread's windows.
        while (m_shutdown.joinable()) {
            DWORD r = MsgWaitForMultipleObjects(1, &m_shutdownDone, FALSE, 100, QS_ALLINPUT);
            if (r == WAIT_OBJECT_0) { m_shutdown.join(); break; }
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        }
        m_link.reset();
        m_host.reset();
        for (HMODULE module : m_modules) FreeLibrary(module);
        CloseHandle(m_shutdownDone);
    }

    bool Start(const std::wstring& plugins, const std::wstring& shell, const std::wstring& workDir, uint16_t port) {
        m_host.reset(new testbed::ChannelHost());
        m_host->SetLogger([](const std::string& line) { Log(L"bridge " + Widen(line.c_str())); });
        size_t start = 0;
        while (start <= plugins.size()) {
            size_t end = plugins.find(L',', start);
            if (end == std::wstring::npos) end = plugins.size();
            std::wstring entry = TrimmedEntry(plugins.substr(start, end - start));
            start = end + 1;
            if (entry.empty()) continue;
            HMODULE module = LoadLibraryW(entry.c_str());
            auto fn = module ? reinterpret_cast<PVIRTUALCHANNELENTRY>(GetProcAddress(module, "VirtualChannelEntry")) : nullptr;
            if (!fn || !m_host->CallEntry(fn)) {
                Log(L"bridge plugin " + entry + L" not entered");
                if (module) FreeLibrary(module);
                continue;
            }
            m_modules.push_back(module);
            Log(L"bridge plugin " + entry + L" entered");
        }
        testbed::SessionLink::Settings settings;
        settings.port = port;
        settings.alternateShell = shell;
        settings.workingDirectory = workDir;
        m_link.reset(new testbed::SessionLink(*m_host, settings));
        m_link->SetLogger([](const std::string& line) { Log(L"bridge " + Widen(line.c_str())); });
        m_link->SetFrameHandler([this](uint32_t w, uint32_t h, std::vector<uint8_t>&& pixels) {
            bool first;
            {
                std::lock_guard<std::mutex> guard(m_frameLock);
                first = !m_frame.width;
                m_frame.width = w;
                m_frame.height = h;
                m_frame.pixels = std::move(pixels);
            }
            if (first) Log(L"bridge frame " + std::to_wstring(w) + L"x" + std::to_wstring(h));
            if (HWND window = m_control.Window()) InvalidateRect(window, nullptr, FALSE);
        });
        m_link->SetEndHandler([this](uint32_t) { PostEnd(L"2 2"); });
        m_link->SetLostHandler([this] { PostEnd(L"2308"); });
        if (!m_link->Connect()) {
            Log(L"bridge server unreachable on port " + std::to_wstring(port));
            return false;
        }
        Log(L"bridge connected");
        return true;
    }

    void Disconnect() override {
        if (m_disconnecting) return;
        m_disconnecting = true;
        testbed::SessionLink* link = m_link.get();
        testbed::ChannelHost* host = m_host.get();
        HANDLE done = m_shutdownDone;
        m_shutdown = std::thread([link, host, done] {
            if (link) link->Disconnect();
            if (host) host->Shutdown(5000);
            SetEvent(done);
        });
    }

    bool Paint(HDC dc, const RECT& client) override {
        std::lock_guard<std::mutex> guard(m_frameLock);
        if (!m_frame.width || !m_frame.height) return false;
        testbed::PaintFrame(dc, client, m_frame.width, m_frame.height, m_frame.pixels);
        if (!m_paintedOnce) {
            m_paintedOnce = true;
            Log(L"bridge painted frame");
        }
        return true;
    }

private:
    // The end of the session reaches the container as the control's disconnect event, on the
    // window's thread.
    void PostEnd(const wchar_t* arguments) {
        if (m_ended.exchange(true)) return;
        HWND window = m_control.Window();
        if (!window || !PostMessageW(window, kSessionEndMessage, 0, reinterpret_cast<LPARAM>(new std::wstring(arguments))))
            Log(std::wstring(L"bridge session end not reported: no window"));
    }

    StandInControl& m_control;
    std::unique_ptr<testbed::ChannelHost> m_host;
    std::unique_ptr<testbed::SessionLink> m_link;
    std::vector<HMODULE> m_modules;
    std::mutex m_frameLock;
    Frame m_frame;
    std::thread m_shutdown;
    HANDLE m_shutdownDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    bool m_disconnecting = false;
    bool m_paintedOnce = false;
    std::atomic<bool> m_ended{false};
};

} // namespace

SessionBridge* SessionBridge::Start(StandInControl& control, const std::wstring& plugins, const std::wstring& shell,
                                    const std::wstring& workDir) {
    const std::wstring portText = Env(L"VEK_MSTSCAX_SERVER_PORT");
    const unsigned long port = wcstoul(portText.c_str(), nullptr, 10);
    if (!port || port > 65535) return nullptr;
    auto* bridge = new LiveBridge(control);
    if (!bridge->Start(plugins, shell, workDir, static_cast<uint16_t>(port))) {
        delete bridge;
        return nullptr;
    }
    return bridge;
}

} // namespace standin
