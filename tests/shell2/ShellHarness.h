#pragma once
// The session shell in the test process: its task thread (tray window, message pump, window poll)
// runs as in VekShell, its connection is a stand-in that records every packet the shell sends,
// and the test plays the client by handing packets to the dispatcher on a thread of its own, as
// the channel's read thread would.
#include <MessagePump.h>

#include <libcommon/Connection.h>
#include <libcommon/PayloadCodec.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include <windows.h>

struct SentPacket {
    uint32_t type = 0;
    std::vector<uint8_t> payload;
};

template <class T>
bool DecodeSent(const SentPacket& packet, T* value)
{
    return DecodePayload(packet.payload.data(), packet.payload.size(), value);
}

// Records the packets the shell sends; the responder (if any) sees each one on the sending thread.
class CapturingConnection : public Connection {
public:
    CapturingConnection();
    bool Send(Packet* packet) override;

    void SetResponder(std::function<void(const SentPacket&)> responder);
    std::vector<SentPacket> Packets();
    void Clear();
    // Pumps this thread's messages while it waits; true when the packets satisfied the test in time.
    bool WaitFor(const std::function<bool(const std::vector<SentPacket>&)>& test, DWORD ms);
    void SetActiveForTests(bool active) { SetActive(active); }

private:
    std::mutex m_lock;
    std::vector<SentPacket> m_packets;
    std::function<void(const SentPacket&)> m_responder;
};

CapturingConnection& TheConnection();

// Starts the shell once per process: state reset, the poll's timing, the capturing connection, the
// task thread with the tray window, its pump and the window poll, and the window hook reporting to
// the tray window.
void StartShellForTests(uint32_t pollSleepMs);

// Hands a client packet to the shell's dispatcher on a thread of its own and waits for it (this
// thread's messages are pumped meanwhile, since the dispatcher may send to its windows).
void DeliverToShell(uint32_t type, const std::vector<uint8_t>& payload);
template <class T>
void Deliver(uint32_t type, const T& value)
{
    std::vector<uint8_t> payload;
    EncodePayload(value, &payload);
    DeliverToShell(type, payload);
}
// The client's hello reply.
void DeliverHello(uint32_t notifyIconVersion, bool windows7);
// The same as the answer of a client after delayMs, from a thread of its own (joined by
// JoinDelayedDeliveries).
void DeliverLater(uint32_t type, const std::vector<uint8_t>& payload, DWORD delayMs);
void JoinDelayedDeliveries();

// The folder of the test programs.
std::wstring BinDir();

// ShellTestWindow.exe in a process of its own, ended by the destructor if it still runs.
class TestProgram {
public:
    TestProgram(const wchar_t* title, RECT rect, bool hang = false);
    ~TestProgram();
    TestProgram(const TestProgram&) = delete;
    TestProgram& operator=(const TestProgram&) = delete;

    HWND Window() const { return m_window; }
    bool HasEnded(DWORD waitMs = 0) const;

private:
    PROCESS_INFORMATION m_process = {};
    HWND m_window = nullptr;
};

uint32_t Word(HWND window);
