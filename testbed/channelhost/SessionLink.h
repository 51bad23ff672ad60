#pragma once
// The client end of the testbed link (testbed/common/TestbedLink.h) wired to a ChannelHost: what
// the RDP client's connection to the terminal server does for its channels.
//
//   - Connect sends the session request (AlternateShell, WorkingDirectory, Channels = the channels
//     the plug-ins registered, Reconnect=1 from the second connection on).
//   - kChannelEvent CONNECTED / DISCONNECTED / TERMINATED from the server become the host's
//     Connected / Disconnected / Terminated; kChannelData chunks go to ChannelHost::Receive.
//   - The host's writes leave as one kChannelData frame per chunk (<= 1600 bytes, FIRST/LAST, total).
//   - Disconnect: kControlDisconnect, the link is closed, the host sees DISCONNECTED; the session
//     stays on the server and a later Connect resumes it. A link that breaks does the same.
//   - Logoff: kControlLogoff; the server ends the session (DISCONNECTED, TERMINATED, kSessionEnd).
//   - kFramePort: a second connection to that port carries the frames, read by a thread of its
//     own and closed with the link. kFrame (on either connection) goes to the frame handler,
//     kSessionEnd to the end handler; the link is then closed.
// Handlers run on the link's reader thread: they must not wait for the owner's window thread.

#include "TestbedLink.h" // winsock2.h before windows.h
#include "ChannelHost.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testbed {

class SessionLink {
public:
    struct Settings {
        uint16_t port = 0;
        std::wstring alternateShell;
        std::wstring workingDirectory;
    };
    // width, height, then width * height 32-bit BGRX pixels, rows top to bottom.
    using FrameHandler = std::function<void(uint32_t width, uint32_t height, std::vector<uint8_t>&& pixels)>;
    using EndHandler = std::function<void(uint32_t flags)>;
    using LostHandler = std::function<void()>;

    SessionLink(ChannelHost& host, const Settings& settings);
    ~SessionLink();
    SessionLink(const SessionLink&) = delete;
    SessionLink& operator=(const SessionLink&) = delete;

    void SetLogger(ChannelHost::Logger logger) { m_logger = std::move(logger); }
    void SetFrameHandler(FrameHandler handler) { m_onFrame = std::move(handler); }
    void SetEndHandler(EndHandler handler) { m_onEnd = std::move(handler); }
    // The link broke without a session end or a Disconnect of ours.
    void SetLostHandler(LostHandler handler) { m_onLost = std::move(handler); }

    // Opens a link and sends the session request; false when the server cannot be reached or a
    // link is already open.
    bool Connect();
    void Disconnect();
    bool Logoff();
    // Closes the link without telling the server (a broken connection) and waits for the reader.
    void Close();

    bool IsConnected() const;
    bool SessionEnded() const { return m_ended.load(); }
    unsigned Connections() const { return m_connections; }

private:
    void Read(std::shared_ptr<Link> link);
    void HandleFrame(const Message& m);
    // The frame link: opened on the link's reader thread, closed with the link.
    void OpenFrameLink(uint16_t port);
    void CloseFrameLink();
    bool SendChunk(const std::string& channel, const uint8_t* data, uint32_t length, uint32_t flags, uint32_t total);
    void Log(const std::string& line);
    std::shared_ptr<Link> TakeLink();

    ChannelHost& m_host;
    const Settings m_settings;
    ChannelHost::Logger m_logger;
    FrameHandler m_onFrame;
    EndHandler m_onEnd;
    LostHandler m_onLost;
    mutable std::mutex m_lock;
    std::shared_ptr<Link> m_link;
    std::thread m_reader;
    std::shared_ptr<Link> m_frameLink; // under m_lock
    std::thread m_frameReader;
    std::atomic<bool> m_leaving{false}; // our own Disconnect / Close / session end is closing the link
    std::atomic<bool> m_ended{false};
    unsigned m_connections = 0;
};

} // namespace testbed
