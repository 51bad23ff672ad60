#pragma once
// Test support for the shell's tests: a connection that records what the shell sends, a fake
// channel (a message-mode pipe stands for the channel's file handle, the test holds the client's
// end), a watcher that answers the modal windows the shell shows, and packet builders.
#include "DialogWatcher.h"
#include "PipeMessage.h"
#include "WaitUntil.h"
#include "ShellState.h"

#include <libcommon/AssertWindow.h>
#include <libcommon/Config.h>
#include <libcommon/Connection.h>
#include <libcommon/DebugLog.h>
#include <libcommon/Factory.h>
#include <libcommon/PacketHeader.h>
#include <libcommon/PacketRef.h>
#include <libcommon/PayloadCodec.h>
#include <libcommon/VirtualChannelServer.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include <windows.h>

using Bytes = std::vector<uint8_t>;

// The shell's logging as the shell sets it up (off unless the prefix's debugging key says
// otherwise), so that a failing test can be rerun with the shell's log.
inline const bool g_shellLogInitialised = [] {
    InitDebugLog(kShellDebugKey, kShellModuleName, kDefaultLogFolder);
    return true;
}();

// Records every packet sent; Init can be made to fail.
class RecordingConnection : public Connection {
public:
    static FactoryObject* Create() { return new RecordingConnection(); }

    int Init(Config* config, ConnectionReceiveCallback callback, void* userData, uint32_t mode) override
    {
        ++inits;
        Connection::Init(config, callback, userData, mode);
        if (failInit) {
            SetActive(false);
            return 0;
        }
        return 1;
    }
    bool Send(Packet* packet) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        sent.emplace_back(packet->Data(), packet->Data() + packet->WireLength());
        packet->AddRef();
        packet->Finish();
        packet->Release();
        return true;
    }
    std::vector<Bytes> Sent()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return sent;
    }
    std::vector<uint32_t> SentTypes()
    {
        std::vector<uint32_t> types;
        for (const Bytes& packet : Sent())
            types.push_back(LoadLE32(packet.data() + 16));
        return types;
    }
    void ClearSent()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        sent.clear();
    }

    std::atomic<int> inits{0};
    bool failInit = false;

private:
    std::mutex m_lock;
    std::vector<Bytes> sent;
};

// A received packet of the given code and payload (as a transport makes it).
inline Packet* ReceivedPacket(uint32_t code, const Bytes& payload, uint32_t version = kPacketVersion)
{
    const Bytes bytes = EncodePacketBytes(code, payload, version);
    Packet* packet = Packet::Create();
    packet->InitFromBytes(bytes.data(), bytes.size());
    return packet; // holds the transport's reference: release it after use
}

inline Bytes Words(std::initializer_list<uint32_t> words)
{
    Bytes bytes(words.size() * 4);
    size_t i = 0;
    for (uint32_t word : words)
        StoreLE32(bytes.data() + 4 * i++, word);
    return bytes;
}

template <class T>
Bytes Payload(const T& value)
{
    Bytes bytes;
    EncodePayload(value, &bytes);
    return bytes;
}

// The session side of the channel over a message-mode pipe: the product's end is the channel's
// file handle, the test writes the client's chunks into the other end and reads what the shell
// wrote.
namespace fakechannel {
inline HANDLE nextChannel = nullptr;
inline std::atomic<bool> failOpen{false};

inline HANDLE WINAPI Open(HANDLE, DWORD, LPSTR)
{
    if (failOpen) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    HANDLE channel = nextChannel;
    nextChannel = nullptr;
    if (!channel)
        SetLastError(ERROR_FILE_NOT_FOUND);
    return channel;
}
inline BOOL WINAPI Query(HANDLE channel, WTS_VIRTUAL_CLASS what, PVOID* buffer, DWORD* bytes)
{
    if (what != WTSVirtualFileHandle) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    HANDLE* file = static_cast<HANDLE*>(LocalAlloc(LPTR, sizeof(HANDLE)));
    *file = channel;
    *buffer = file;
    *bytes = sizeof(HANDLE);
    return TRUE;
}
inline void WINAPI Free(PVOID memory) { LocalFree(memory); }
inline BOOL WINAPI Close(HANDLE channel) { return CloseHandle(channel); }
inline const WtsChannelApi kApi = {&Open, &Query, &Free, &Close};
} // namespace fakechannel

class ChannelPipe {
public:
    ChannelPipe()
    {
        static std::atomic<int> counter{0};
        wchar_t name[128];
        swprintf(name, 128, L"\\\\.\\pipe\\vek-shell-test-%lu-%d", GetCurrentProcessId(), ++counter);
        m_client = CreateNamedPipeW(name, PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT,
                                    1, 65536, 65536, 0, nullptr);
        HANDLE product = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_OVERLAPPED, nullptr);
        DWORD mode = PIPE_READMODE_MESSAGE;
        SetNamedPipeHandleState(product, &mode, nullptr, nullptr);
        ConnectNamedPipe(m_client, nullptr);
        fakechannel::nextChannel = product;
    }
    ~ChannelPipe() { CloseHandle(m_client); } // the product's end is closed by the channel close
    ChannelPipe(const ChannelPipe&) = delete;
    ChannelPipe& operator=(const ChannelPipe&) = delete;

    bool Write(const Bytes& packet)
    {
        DWORD written = 0;
        return WriteFile(m_client, packet.data(), static_cast<DWORD>(packet.size()), &written, nullptr) &&
               written == packet.size();
    }
    // The next packet the shell wrote, or empty after the time-out.
    Bytes Read(DWORD ms = 5000) { return ReadPipeMessage(m_client, ms); }

private:
    HANDLE m_client = INVALID_HANDLE_VALUE;
};

inline uint32_t TypeOf(const Bytes& packet) { return packet.size() >= 20 ? LoadLE32(packet.data() + 16) : ~0u; }

// Deletes a registry key tree when the scope ends (and at its start).
class RegistryKeyScope {
public:
    RegistryKeyScope(HKEY root, const wchar_t* path) : m_root(root), m_path(path) { RegDeleteTreeW(m_root, m_path.c_str()); }
    ~RegistryKeyScope() { RegDeleteTreeW(m_root, m_path.c_str()); }

    void SetString(const wchar_t* name, const wchar_t* value)
    {
        HKEY key = Create();
        RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                       static_cast<DWORD>((wcslen(value) + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
    }
    void SetDword(const wchar_t* name, DWORD value)
    {
        HKEY key = Create();
        RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
        RegCloseKey(key);
    }
    void CreateEmpty() { RegCloseKey(Create()); }

private:
    HKEY Create()
    {
        HKEY key = nullptr;
        RegCreateKeyExW(m_root, m_path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
        return key;
    }
    HKEY m_root;
    std::wstring m_path;
};
