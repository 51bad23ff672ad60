#pragma once
// The client link the session is attached to at the moment, if any. The channel relays, the frame
// grabber and the session's end all send through it from their own threads; a disconnection
// swaps it out while they run, so each send works on its own reference to the link.
#include "TestbedLink.h"

#include <memory>
#include <mutex>

namespace testbed {

class ClientLink {
public:
    void Attach(std::shared_ptr<Link> link)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_link = std::move(link);
    }
    std::shared_ptr<Link> Detach()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return std::move(m_link);
    }
    std::shared_ptr<Link> Current() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_link;
    }
    bool IsAttached() const { return Current() != nullptr; }
    // False when no client is attached or the link broke.
    bool Send(uint32_t type, uint32_t flags, uint32_t total, const void* payload, uint32_t length) const
    {
        std::shared_ptr<Link> link = Current();
        return link && link->Send(type, flags, total, payload, length);
    }

private:
    mutable std::mutex m_lock;
    std::shared_ptr<Link> m_link;
};

} // namespace testbed
