/*
 * Binds a ChannelHost to a testbed link. The constructor routes the host's outgoing chunks into
 * kChannelData messages, and Connect opens a link and sends a session request naming the host's
 * channels. A reader thread then turns incoming messages into host Receive, Connected,
 * Disconnected and Terminated calls. A second frame link, opened when the server sends kFramePort,
 * feeds frames to the frame callback. m_link is shared under m_lock and taken with TakeLink, so
 * whoever takes it closes it; kSessionEnd sets m_ended, after which Connect always fails.
 */
#include "SessionLink.h"

#include <cstring>

namespace testbed {

SessionLink::SessionLink(ChannelHost& host, const Settings& settings) : m_host(host), m_settings(settings)
{
    // The host calls this sink on its own threads; returning false makes the host cancel the
    // write.
    m_host.SetChunkSink([this](const std::string& channel, const uint8_t* data, uint32_t length, uint32_t flags,
                               uint32_t total) { return SendChunk(channel, data, length, flags, total); });
}

SessionLink::~SessionLink()
{
    Close();
    // Close has already joined the reader; clearing the sink keeps the host from calling SendChunk
    // on this object once it is gone.
    m_host.SetChunkSink(nullptr);
}

void SessionLink::Log(const std::string& line)
{
    if (m_logger)
        m_logger(line);
}

bool SessionLink::IsConnected() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_link != nullptr;
}

std::shared_ptr<Link> SessionLink::TakeLink()
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Moving leaves m_link null, so only the caller that gets the pointer closes it, and
    // IsConnected turns false at once.
    return std::move(m_link);
}

bool SessionLink::Connect()
{
    if (m_ended || IsConnected())
        return false;
    // After a broken link the reader has already taken m_link, so IsConnected is false while its
    // thread may still be joinable.
    if (m_reader.joinable())
        m_reader.join(); // the reader of a link that broke
    auto link = std::make_shared<Link>();
    if (!link->Connect(m_settings.port)) {
        Log("link: cannot connect to port " + std::to_string(m_settings.port));
        return false;
    }
    std::wstring channels;
    for (const std::string& name : m_host.ChannelNames())
        channels += (channels.empty() ? L"" : L",") + std::wstring(name.begin(), name.end());
    std::vector<std::pair<std::wstring, std::wstring>> values = {{L"AlternateShell", m_settings.alternateShell},
                                                                 {L"Channels", channels}};
    if (!m_settings.workingDirectory.empty())
        values.emplace_back(L"WorkingDirectory", m_settings.workingDirectory);
    // m_connections counts sent requests, so the second and later successful Connect calls add
    // Reconnect=1.
    const bool reconnect = m_connections > 0;
    if (reconnect)
        values.emplace_back(L"Reconnect", L"1");
    const std::vector<uint8_t> request = EncodeSettings(values);
    if (!link->Send(kSessionRequest, 0, 0, request.data(), static_cast<uint32_t>(request.size()))) {
        Log("link: the session request could not be sent");
        return false;
    }
    ++m_connections;
    // Cleared so that a later break of this new link is reported as lost.
    m_leaving = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_link = link;
    }
    // The reader holds its own shared_ptr, so the Link stays alive after another thread takes
    // m_link.
    m_reader = std::thread([this, link] { Read(link); });
    Log(std::string("link: connected to port ") + std::to_string(m_settings.port) +
        (reconnect ? " (reconnection)" : " (new session)"));
    return true;
}

void SessionLink::Disconnect()
{
    m_leaving = true;
    std::shared_ptr<Link> link = TakeLink();
    if (link) {
        // The server is told before the socket closes, so the close reads as a requested
        // disconnection.
        link->Send(kControl, kControlDisconnect, 0, nullptr, 0);
        link->Close();
        Log("link: disconnected on request");
    }
    // Joining the current thread would throw, so a call made from the reader thread skips the
    // join.
    if (m_reader.joinable() && m_reader.get_id() != std::this_thread::get_id())
        m_reader.join();
    CloseFrameLink();
    // Called even when there was no link, so the plug-in always sees its channels closed and
    // pending writes cancelled.
    m_host.Disconnected();
}

bool SessionLink::Logoff()
{
    std::lock_guard<std::mutex> guard(m_lock);
    // m_lock stays held across Send, so another thread cannot take and close the link mid-call.
    const bool sent = m_link && m_link->Send(kControl, kControlLogoff, 0, nullptr, 0);
    Log(sent ? "link: log-off requested" : "link: no link for the log-off request");
    return sent;
}

void SessionLink::Close()
{
    m_leaving = true;
    std::shared_ptr<Link> link = TakeLink();
    if (link)
        link->Close();
    if (m_reader.joinable() && m_reader.get_id() != std::this_thread::get_id())
        m_reader.join();
    CloseFrameLink();
}

void SessionLink::OpenFrameLink(uint16_t port)
{
    // The reader thread calls this on each kFramePort, so a second port replaces the first link.
    CloseFrameLink();
    auto link = std::make_shared<Link>();
    if (!link->Connect(port)) {
        Log("link: cannot open the frame link on port " + std::to_string(port));
        return;
    }
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_frameLink = link;
    }
    // The loop ends when Receive fails, for example after CloseFrameLink closes the link.
    m_frameReader = std::thread([this, link] {
        Message m;
        while (link->Receive(&m)) {
            if (m.type == kFrame)
                HandleFrame(m);
        }
    });
}

void SessionLink::CloseFrameLink()
{
    std::shared_ptr<Link> link;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        link.swap(m_frameLink);
    }
    if (link)
        link->Close();
    if (m_frameReader.joinable() && m_frameReader.get_id() != std::this_thread::get_id())
        m_frameReader.join();
}

void SessionLink::HandleFrame(const Message& m)
{
    uint32_t size[2] = {0, 0};
    if (m.payload.size() >= sizeof(size))
        memcpy(size, m.payload.data(), sizeof(size));
    // The payload is width and height as two uint32 values, then 4 bytes per pixel; a 2x3 frame
    // must be exactly 8 + 24 = 32 bytes. A payload under 8 bytes leaves both sizes 0 and fails the
    // check.
    if (m.payload.size() != sizeof(size) + static_cast<uint64_t>(size[0]) * size[1] * 4) {
        Log("link: malformed frame ignored");
        return;
    }
    if (m_onFrame) {
        std::vector<uint8_t> pixels(m.payload.begin() + sizeof(size), m.payload.end());
        m_onFrame(size[0], size[1], std::move(pixels));
    }
}

bool SessionLink::SendChunk(const std::string& channel, const uint8_t* data, uint32_t length, uint32_t flags,
                            uint32_t total)
{
    std::shared_ptr<Link> link;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // The pointer is copied under the lock and sent without it, so a slow send does not block
        // m_lock.
        link = m_link;
    }
    if (!link)
        return false;
    const std::vector<uint8_t> payload = ChannelPayload(channel.c_str(), data, length);
    return link->Send(kChannelData, flags, total, payload.data(), static_cast<uint32_t>(payload.size()));
}

void SessionLink::Read(std::shared_ptr<Link> link)
{
    Message m;
    bool ended = false;
    while (!ended && link->Receive(&m)) {
        switch (m.type) {
        case kChannelData: {
            std::string channel;
            const uint8_t* data = nullptr;
            uint32_t length = 0;
            // A chunk with no data counts as malformed.
            if (SplitChannelPayload(m, &channel, &data, &length) && length > 0)
                m_host.Receive(channel, data, length, m.flags, m.total);
            else
                Log("link: malformed channel data ignored");
            break;
        }
        case kChannelEvent:
            Log(std::string("link: channel event ") + InitEventName(m.flags));
            // Any other event value is only logged.
            if (m.flags == CHANNEL_EVENT_CONNECTED)
                m_host.Connected();
            else if (m.flags == CHANNEL_EVENT_DISCONNECTED)
                m_host.Disconnected();
            else if (m.flags == CHANNEL_EVENT_TERMINATED)
                m_host.Terminated();
            break;
        case kFrame:
            HandleFrame(m);
            break;
        case kFramePort:
            // The frame port arrives in the flags field.
            OpenFrameLink(static_cast<uint16_t>(m.flags));
            break;
        case kSessionEnd:
            Log("link: session end, flags " + std::to_string(m.flags));
            m_ended = true;
            ended = true;
            break;
        default:
            Log("link: message type " + std::to_string(m.type) + " ignored");
            break;
        }
    }
    // The frame link never outlives the reader of the main link.
    CloseFrameLink();
    if (ended) {
        // The server ends the session with DISCONNECTED and TERMINATED before kSessionEnd; a
        // host that missed them still terminates.
        m_leaving = true;
        m_host.Terminated();
        std::shared_ptr<Link> own = TakeLink();
        if (own)
            own->Close();
        if (m_onEnd)
            m_onEnd(m.flags);
        return;
    }
    // Disconnect and Close set m_leaving before closing the link, so a Receive failure they caused
    // is not reported as lost.
    if (!m_leaving) {
        // The link broke: for the plug-in that is a disconnection; the session stays.
        std::shared_ptr<Link> own = TakeLink();
        if (own)
            own->Close();
        Log("link: lost");
        m_host.Disconnected();
        if (m_onLost)
            m_onLost();
    }
}

} // namespace testbed
