#pragma once
// Plays the client side of the testbed link against a real VekTestServer.exe started as a second
// process in the same prefix, with VekFakeShell.exe as the session's alternate shell.
//
// TestServer starts the server (port file and log in a private folder) and ends it on
// destruction if it is still running. TestClient connects, sends the session request, and
// collects on its own thread what the server sends: channel messages put together from their
// chunks (every chunk's flags and total are checked), channel events, frames and the session end.

#include "FakeShellProtocol.h"
#include "TestbedLink.h"

#include <StartProcess.h>
#include <WaitUntil.h>

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace harness {

inline std::wstring BinFolder()
{
    wchar_t self[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self, n);
    return path.substr(0, path.find_last_of(L'\\') + 1);
}

inline std::string ReadText(const std::wstring& path)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::string();
    std::string text;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof(buffer), &got, nullptr) && got > 0)
        text.append(buffer, got);
    CloseHandle(file);
    return text;
}

// A folder of its own under %TEMP% for one test.
inline std::wstring MakeWorkFolder()
{
    static LONG counter = 0;
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring folder = std::wstring(temp) + L"vektbtest-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                          std::to_wstring(InterlockedIncrement(&counter)) + L"\\";
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

inline bool ProcessAlive(DWORD id)
{
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, id);
    if (!process)
        return false;
    const bool alive = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return alive;
}

// Waits until the process is gone; false when it is still there after timeoutMs.
inline bool WaitProcessGone(DWORD id, DWORD timeoutMs)
{
    return WaitUntil([id] { return !ProcessAlive(id); }, timeoutMs, 50);
}

class TestServer {
public:
    ~TestServer()
    {
        if (m_process) {
            if (WaitForSingleObject(m_process, 0) == WAIT_TIMEOUT)
                TerminateProcess(m_process, 99);
            CloseHandle(m_process);
        }
    }

    // extra: more options for the server's command line.
    bool Start(const std::wstring& extra = std::wstring())
    {
        m_folder = MakeWorkFolder();
        const std::wstring exe = BinFolder() + L"VekTestServer.exe";
        std::wstring commandLine = L"\"" + exe + L"\" --port 0 --port-file \"" + m_folder + L"port.txt\" --log \"" +
                                   m_folder + L"server.log\" --session-dir \"" + m_folder + L"session\" " + extra;
        STARTUPINFOW startup = {};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION info = {};
        // Detached: the server and its session must not hold the test's output open.
        if (!CreateProcessRetryingLostStart(exe.c_str(), &commandLine[0], nullptr, nullptr, FALSE, DETACHED_PROCESS,
                                            nullptr, nullptr, &startup, &info))
            return false;
        CloseHandle(info.hThread);
        m_process = info.hProcess;
        for (int i = 0; i < 200; ++i) {
            const std::string text = ReadText(m_folder + L"port.txt");
            if (!text.empty()) {
                m_port = static_cast<uint16_t>(strtoul(text.c_str(), nullptr, 10));
                return m_port != 0;
            }
            if (WaitForSingleObject(m_process, 50) == WAIT_OBJECT_0)
                return false;
        }
        return false;
    }

    // The exit code, or 0xFFFFFFFF when the server still runs after timeoutMs.
    DWORD Wait(DWORD timeoutMs)
    {
        if (!m_process || WaitForSingleObject(m_process, timeoutMs) != WAIT_OBJECT_0)
            return 0xFFFFFFFF;
        DWORD code = 0xFFFFFFFF;
        GetExitCodeProcess(m_process, &code);
        return code;
    }

    // Ends the server as a crash would (no clean-up of its own).
    void Kill()
    {
        TerminateProcess(m_process, 99);
        WaitForSingleObject(m_process, 5000);
    }

    uint16_t Port() const { return m_port; }
    const std::wstring& Folder() const { return m_folder; }
    std::string Log() const { return ReadText(m_folder + L"server.log"); }

private:
    HANDLE m_process = nullptr;
    uint16_t m_port = 0;
    std::wstring m_folder;
};

struct Frame {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> pixels; // BGRX rows, top to bottom
    uint32_t Pixel(uint32_t x, uint32_t y) const
    {
        uint32_t value = 0;
        memcpy(&value, pixels.data() + (static_cast<size_t>(y) * width + x) * 4, 4);
        return value & 0xFFFFFF; // 0xRRGGBB
    }
};

inline std::vector<uint8_t> MakePacket(uint32_t type, uint32_t bytes, uint8_t seed = 0)
{
    std::vector<uint8_t> packet(bytes < 32 ? 32 : bytes);
    for (size_t i = 32; i < packet.size(); ++i)
        packet[i] = static_cast<uint8_t>(i * 7 + seed);
    const uint32_t header[8] = {4, static_cast<uint32_t>(packet.size()), 0, 0, type, 0, 0, 0};
    memcpy(packet.data(), header, sizeof(header));
    return packet;
}

inline std::vector<uint8_t> MakeWordPacket(uint32_t type, const std::vector<uint32_t>& words)
{
    std::vector<uint8_t> packet = MakePacket(type, 32 + 4 * static_cast<uint32_t>(words.size()));
    if (!words.empty())
        memcpy(packet.data() + 32, words.data(), words.size() * 4);
    return packet;
}

inline uint32_t Word(const std::vector<uint8_t>& packet, size_t index)
{
    uint32_t value = 0;
    if ((index + 1) * 4 <= packet.size())
        memcpy(&value, packet.data() + index * 4, 4);
    return value;
}
inline uint32_t TypeOf(const std::vector<uint8_t>& packet) { return Word(packet, 4); }
inline uint32_t PayloadWord(const std::vector<uint8_t>& packet, size_t index) { return Word(packet, 8 + index); }

class TestClient {
public:
    ~TestClient() { Close(); }

    bool Connect(uint16_t port)
    {
        m_link.reset(new testbed::Link());
        if (!m_link->Connect(port))
            return false;
        m_reader = std::thread([this] { Read(); });
        return true;
    }

    bool RequestSession(const std::wstring& shell, bool reconnect = false, const std::wstring& channels = L"VEKWIN")
    {
        std::vector<std::pair<std::wstring, std::wstring>> settings = {{L"AlternateShell", shell},
                                                                       {L"Channels", channels}};
        if (reconnect)
            settings.emplace_back(L"Reconnect", L"1");
        const std::vector<uint8_t> payload = testbed::EncodeSettings(settings);
        return m_link->Send(testbed::kSessionRequest, 0, 0, payload.data(), static_cast<uint32_t>(payload.size()));
    }

    // Sends one packet in channel chunks of at most 1600 bytes.
    bool SendPacket(const std::vector<uint8_t>& packet, const char* channel = "VEKWIN")
    {
        const uint32_t total = static_cast<uint32_t>(packet.size());
        for (uint32_t offset = 0; offset < total; offset += 1600) {
            const uint32_t length = total - offset < 1600 ? total - offset : 1600;
            uint32_t flags = 0;
            if (offset == 0)
                flags |= 1; // CHANNEL_FLAG_FIRST
            if (offset + length == total)
                flags |= 2; // CHANNEL_FLAG_LAST
            const std::vector<uint8_t> payload = testbed::ChannelPayload(channel, packet.data() + offset, length);
            if (!m_link->Send(testbed::kChannelData, flags, total, payload.data(), static_cast<uint32_t>(payload.size())))
                return false;
        }
        return true;
    }

    bool SendControl(uint32_t flags) { return m_link->Send(testbed::kControl, flags, 0, nullptr, 0); }

    // Closes the socket (a broken link when no kControlDisconnect went before).
    void Close()
    {
        if (m_link)
            m_link->Close();
        if (m_reader.joinable())
            m_reader.join();
    }

    // Closes the link and forgets everything received, ready for a new connection.
    void Reset()
    {
        Close();
        std::lock_guard<std::mutex> guard(m_lock);
        m_link.reset();
        m_packets.clear();
        m_events.clear();
        m_ended = false;
        m_endFlags = 0;
        m_closed = false;
        m_frame = Frame();
        m_frameCount = 0;
        m_faults.str(std::string());
    }

    // The next whole channel message (of any type), or false after timeoutMs.
    bool NextPacket(std::vector<uint8_t>* packet, DWORD timeoutMs = 10000)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        if (!m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return !m_packets.empty(); }))
            return false;
        *packet = std::move(m_packets.front());
        m_packets.pop_front();
        return true;
    }

    // The next channel message of the type; messages of other types before it are skipped.
    bool WaitPacket(uint32_t type, std::vector<uint8_t>* packet, DWORD timeoutMs = 10000)
    {
        const ULONGLONG end = GetTickCount64() + timeoutMs;
        for (;;) {
            const ULONGLONG now = GetTickCount64();
            if (now >= end || !NextPacket(packet, static_cast<DWORD>(end - now)))
                return false;
            if (TypeOf(*packet) == type)
                return true;
        }
    }

    // Channel events in arrival order.
    std::vector<uint32_t> Events()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_events;
    }
    bool WaitEvents(size_t count, DWORD timeoutMs = 10000)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_events.size() >= count; });
    }

    // The session end: true with its flags once kSessionEnd arrived.
    bool WaitSessionEnd(uint32_t* flags, DWORD timeoutMs = 15000)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        if (!m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_ended; }))
            return false;
        *flags = m_endFlags;
        return true;
    }

    // Waits for a frame that satisfies the test.
    template <class Test>
    bool WaitFrame(Test test, DWORD timeoutMs)
    {
        const ULONGLONG end = GetTickCount64() + timeoutMs;
        std::unique_lock<std::mutex> lock(m_lock);
        uint64_t seen = 0;
        for (;;) {
            if (m_frameCount != seen) {
                seen = m_frameCount;
                if (test(m_frame))
                    return true;
            }
            const ULONGLONG now = GetTickCount64();
            if (now >= end)
                return false;
            m_changed.wait_for(lock, std::chrono::milliseconds(end - now));
        }
    }
    uint64_t FrameCount()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_frameCount;
    }

    // Every fault in the server's chunking seen so far (empty when all was well).
    std::string ChunkFaults()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_faults.str();
    }
    bool LinkEnded()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_closed;
    }

private:
    void Read()
    {
        testbed::Message m;
        std::vector<uint8_t> assembling;
        uint32_t expected = 0;
        while (m_link->Receive(&m)) {
            std::lock_guard<std::mutex> guard(m_lock);
            if (m.type == testbed::kChannelData) {
                std::string channel;
                const uint8_t* data = nullptr;
                uint32_t length = 0;
                if (!testbed::SplitChannelPayload(m, &channel, &data, &length) || channel != "VEKWIN") {
                    m_faults << "chunk without the channel name;";
                    continue;
                }
                const bool first = (m.flags & 1) != 0, last = (m.flags & 2) != 0;
                if (length > 1600 || length == 0)
                    m_faults << "chunk of " << length << " bytes;";
                if (first != assembling.empty())
                    m_faults << "FIRST flag " << first << " with " << assembling.size() << " bytes gathered;";
                if (first)
                    expected = m.total;
                if (m.total != expected)
                    m_faults << "total " << m.total << " after " << expected << ";";
                assembling.insert(assembling.end(), data, data + length);
                if (last != (assembling.size() == expected))
                    m_faults << "LAST flag " << last << " at " << assembling.size() << " of " << expected << ";";
                if (last) {
                    m_packets.push_back(std::move(assembling));
                    assembling.clear();
                }
            } else if (m.type == testbed::kChannelEvent) {
                m_events.push_back(m.flags);
            } else if (m.type == testbed::kSessionEnd) {
                // The session host closes the link once the session has ended.
                m_ended = true;
                m_endFlags = m.flags;
                m_changed.notify_all();
                break;
            } else if (m.type == testbed::kFrame && m.payload.size() >= 8) {
                Frame frame;
                memcpy(&frame.width, m.payload.data(), 4);
                memcpy(&frame.height, m.payload.data() + 4, 4);
                if (m.payload.size() != 8 + static_cast<size_t>(frame.width) * frame.height * 4) {
                    m_faults << "frame of " << m.payload.size() << " bytes for " << frame.width << "x" << frame.height
                             << ";";
                    continue;
                }
                frame.pixels.assign(m.payload.begin() + 8, m.payload.end());
                m_frame = std::move(frame);
                ++m_frameCount;
            }
            m_changed.notify_all();
        }
        m_link->Close();
        std::lock_guard<std::mutex> guard(m_lock);
        m_closed = true;
        m_changed.notify_all();
    }

    std::unique_ptr<testbed::Link> m_link;
    std::thread m_reader;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<std::vector<uint8_t>> m_packets;
    std::vector<uint32_t> m_events;
    bool m_ended = false;
    uint32_t m_endFlags = 0;
    bool m_closed = false;
    Frame m_frame;
    uint64_t m_frameCount = 0;
    std::ostringstream m_faults;
};

} // namespace harness
