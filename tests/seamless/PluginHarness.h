// What the plug-in's tests play: the RDP client's side of the virtual channel (the entry points it
// hands to VirtualChannelEntry, the events, chunked delivery, write completions on a thread of its
// own, never inside VirtualChannelWrite), the client's session window, and the plug-in DLL loaded
// by path as the RDP control loads it.
#pragma once

#include <windows.h>
#ifndef _stdcall
#define _stdcall __stdcall // cchannel.h spells it the GNU way; the build is strict C++17
#endif
#include <cchannel.h>

#include <libcommon/PacketHeader.h>
#include <libcommon/PayloadCodec.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class SharedMemory;

using Bytes = std::vector<uint8_t>;

// The folder of the test program (the build's bin folder, where the plug-in and VekDwh are).
std::wstring BinFolder();

// PumpUntil and PumpFor, the waits of every test here.
#include <MessagePump.h>

// One VirtualChannelExit call on a thread of its own (CreateThread with CallExit): it waits for
// `start`, so that several calls can be let go at the same moment, and keeps the exit's result.
struct ExitCall {
    BOOL(WINAPI* exit)();
    HANDLE start;
    BOOL result;
};
DWORD WINAPI CallExit(LPVOID param);

// A packet of the wire format: header and payload record (PayloadCodec.h).
template <class T>
Bytes MakePacket(uint32_t type, const T& payload, uint32_t version = kPacketVersion)
{
    Bytes bytes;
    EncodePayload(payload, &bytes);
    return EncodePacketBytes(type, bytes, version);
}
inline Bytes MakeEmptyPacket(uint32_t type) { return EncodePacketBytes(type, {}); }

struct WrittenPacket {
    PacketHeader header;
    Bytes payload;
    template <class T>
    bool Decode(T* value) const
    {
        return DecodePayload(payload.data(), payload.size(), value);
    }
};

// The RDP client's channel functions. The entry points carry no context, so there is one.
class FakeRdpClient {
public:
    static FakeRdpClient& Get();

    // Forgets everything of an earlier plug-in and starts the completion thread.
    void Reset();
    // Stops the completion thread after completing what is pending (before the plug-in unloads).
    void StopCompleter();

    CHANNEL_ENTRY_POINTS EntryPoints() const;
    // Calls the entry with these points; VirtualChannelInit is accepted only meanwhile.
    BOOL CallEntry(PVIRTUALCHANNELENTRY entry, PCHANNEL_ENTRY_POINTS points);

    // Init events through the plug-in's init-event procedure.
    void Connected();
    void Terminated();
    // One packet from the session, in chunks of at most 1600 bytes (FIRST/MIDDLE/LAST).
    void Deliver(const Bytes& packet);

    // Whole packets the plug-in wrote, in order (put together from its chunks).
    size_t WrittenCount();
    std::vector<WrittenPacket> Written();
    // Waits (running this thread's messages) for at least count written packets.
    bool WaitForWritten(size_t count, DWORD timeoutMs);

    int InitCalls() const { return m_initCalls; }
    int OpenCalls() const { return m_openCalls; }
    int CloseCalls() const { return m_closeCalls; }
    std::string ChannelName();
    bool HasInitProc() const { return m_initProc != nullptr; }

    static UINT VCAPITYPE Init(LPVOID* initHandle, PCHANNEL_DEF channels, INT count, ULONG version,
                               PCHANNEL_INIT_EVENT_FN proc);
    static UINT VCAPITYPE Open(LPVOID initHandle, LPDWORD openHandle, PCHAR name, PCHANNEL_OPEN_EVENT_FN proc);
    static UINT VCAPITYPE Close(DWORD openHandle);
    static UINT VCAPITYPE Write(DWORD openHandle, LPVOID data, ULONG length, LPVOID userData);

private:
    void CompleterMain();

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::atomic<PCHANNEL_INIT_EVENT_FN> m_initProc{nullptr};
    std::atomic<PCHANNEL_OPEN_EVENT_FN> m_openProc{nullptr};
    std::atomic<bool> m_insideEntry{false};
    std::atomic<int> m_initCalls{0};
    std::atomic<int> m_openCalls{0};
    std::atomic<int> m_closeCalls{0};
    std::string m_channelName;
    Bytes m_assembling;
    std::vector<Bytes> m_written;
    std::deque<void*> m_completions;
    bool m_stopCompleter = false;
    std::thread m_completer;
};

// The client's session window: a visible top-level "TscShellContainerClass" window of the calling
// thread, recording the plug-in's "VEKAPP..." messages (answered 0) and what else reaches its own
// procedure. One at a time.
class TestSessionWindow {
public:
    struct Call {
        std::wstring name;
        WPARAM wParam;
        LPARAM lParam;
        GUID guid; // VEKAPPCONNECTED: the GUID wParam points at
    };

    TestSessionWindow();
    ~TestSessionWindow();
    HWND Handle() const { return m_window; }
    std::vector<Call> Calls();
    // Messages of that number that reached this window's own procedure.
    int Received(UINT message);
    static WNDPROC OwnProc();

private:
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    HWND m_window;
};

// The plug-in DLL loaded by path, with its exports.
class LoadedPlugin {
public:
    explicit LoadedPlugin(const std::wstring& path);
    // FreeLibrary: the plug-in must have exited and its session window be gone.
    ~LoadedPlugin();
    bool Loaded() const { return m_module != nullptr; }
    HMODULE Module() const { return m_module; }

    COLORREF(WINAPI* EnableLayered)(COLORREF) = nullptr;
    HWND(WINAPI* RegisterTest)() = nullptr;
    int(WINAPI* SetAutoStartOptions)(int) = nullptr;
    BOOL(WINAPI* SetSharedMemory)(SharedMemory*) = nullptr;
    int(WINAPI* SetWorkareaInfo)(const RECT*) = nullptr;
    int(WINAPI* VEKClipAll)() = nullptr;
    int(WINAPI* VEKClipNone)() = nullptr;
    int(WINAPI* VEKGotDisconnect)() = nullptr;
    PVIRTUALCHANNELENTRY VirtualChannelEntry = nullptr;
    BOOL(WINAPI* VirtualChannelExit)() = nullptr;

private:
    HMODULE m_module;
};

// Processes of that executable name whose parent is this process: id and full image path.
struct ChildProcess {
    DWORD id;
    std::wstring image;
};
std::vector<ChildProcess> ChildProcessesNamed(const wchar_t* exeName);
// Waits for each process to end (at most timeoutMs in all); true when all ended.
bool WaitForProcessesToEnd(const std::vector<ChildProcess>& processes, DWORD timeoutMs);

// Threads of this process.
std::vector<DWORD> ThreadsOfThisProcess();

