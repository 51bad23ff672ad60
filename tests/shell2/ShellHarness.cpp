/*
 * Runs the shell's task thread inside the test process and gives tests the client's side of it.
 * The shell sends through a connection that records every packet and can pass each one to a
 * responder, and client packets reach the shell's dispatcher from separate threads while the
 * calling thread pumps its messages. StartShellForTests must come first: it installs TheConnection
 * as the shell's connection, starts the task thread with its tray window and window poll, and
 * hooks the tray window. Delayed deliveries pile up in a shared list of threads until
 * JoinDelayedDeliveries joins them.
 */
#include "ShellHarness.h"

#include <BackgroundWindows.h>
#include <ShellPackets.h>
#include <ShellState.h>
#include <ShellTasks.h>
#include <ShellTray.h>
#include <WindowPoll.h>
#include <StartProcess.h>

#include <libcommon/HelloPackets.h>
#include <libcommon/PacketCodes.h>
#include <libcommon/Thread.h>
#include <shellhook/ShellHook.h>

#include <gtest/gtest.h>

#include <atomic>

namespace {

// Guards g_delayedDeliveries, since DeliverLater may be called from a responder on the shell's
// sending thread while the test thread joins.
std::mutex g_deliveryLock;
std::vector<std::thread> g_delayedDeliveries;

// The extra reference spans the Post call, so the task is still held by this function while Post
// runs, whatever the task thread does with it meanwhile.
void PostToTaskThread(Task* task)
{
    task->AddRef();
    Shell().taskThread->Post(task);
    task->Release();
}

// Runs the dispatcher on the calling thread with no connection argument; the packet is released
// once OnShellPacket returns.
void RunOnShell(const std::vector<uint8_t>& bytes)
{
    Packet* packet = Packet::Create();
    packet->InitFromBytes(bytes.data(), bytes.size()); // the one reference, released below
    OnShellPacket(packet, nullptr);
    packet->Release();
}

} // namespace

CapturingConnection::CapturingConnection()
{
    // Active and at the current packet version, so the shell treats this connection as a live
    // client from the start.
    SetPacketVersion(kPacketVersion);
    SetActive(true);
}

bool CapturingConnection::Send(Packet* packet)
{
    // The type and the unread payload bytes are copied out, so the record does not depend on the
    // packet after Finish.
    SentPacket sent;
    sent.type = packet->Type();
    PacketReader reader = packet->Reader();
    sent.payload.assign(reader.Current(), reader.Current() + reader.Remaining());
    // The responder is copied under the lock but called outside it, so a responder that calls
    // Packets, Clear or SetResponder does not deadlock on m_lock.
    std::function<void(const SentPacket&)> responder;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_packets.push_back(sent);
        responder = m_responder;
    }
    // Written at once: the send is finished before SendPacket returns.
    packet->Finish();
    if (responder)
        responder(sent);
    // Every send counts as delivered.
    return true;
}

void CapturingConnection::SetResponder(std::function<void(const SentPacket&)> responder)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_responder = std::move(responder);
}

std::vector<SentPacket> CapturingConnection::Packets()
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Returns a copy, so callers can inspect it while the shell keeps appending.
    return m_packets;
}

void CapturingConnection::Clear()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_packets.clear();
}

bool CapturingConnection::WaitFor(const std::function<bool(const std::vector<SentPacket>&)>& test, DWORD ms)
{
    // Each check takes a fresh copy of the packets, so packets sent during the wait are seen.
    return PumpUntil([&] { return test(Packets()); }, ms);
}

CapturingConnection& TheConnection()
{
    // Never destroyed, so the reference stays valid for shell threads still sending at process
    // exit.
    static CapturingConnection* connection = new CapturingConnection();
    return *connection;
}

void StartShellForTests(uint32_t pollSleepMs)
{
    // Only the first call does anything; a later call's pollSleepMs is ignored.
    static bool started = false;
    if (started)
        return;
    started = true;
    ResetShellStateForTests();
    ShellState& shell = Shell();
    shell.instance = GetModuleHandleW(nullptr);
    shell.settings.windowPollSleep = pollSleepMs;
    shell.settings.windowPollSleepMin = 15;
    shell.settings.windowPollCpuSleep = 5;
    shell.connection = &TheConnection();

    Thread* thread = new Thread();
    thread->SetIdleWait(100);
    // On failure the assertion returns from this function with started already true, so later
    // calls do not retry.
    ASSERT_TRUE(thread->Start());
    shell.taskThread = thread;
    // The window task goes in ahead of the update and poll tasks, and the task thread runs them in
    // posting order.
    PostToTaskThread(new CreateWindowTask());
    PostToTaskThread(new UpdateWindowTask());
    PostToTaskThread(NewWindowPollTask());
    // A generous deadline: the window comes as soon as the task thread runs, however loaded the machine.
    ASSERT_TRUE(PumpUntil([] { return ShellTrayWindow() != nullptr; }, 60000));
    // The notify window of the hook, as ConnectTask makes it (OptimiseUpdates on).
    ASSERT_EQ(InstallHook(ShellTrayWindow()), 1);
}

void DeliverToShell(uint32_t type, const std::vector<uint8_t>& payload)
{
    const std::vector<uint8_t> bytes = EncodePacketBytes(type, payload);
    // The dispatcher runs on its own thread while this one pumps without a deadline, so messages
    // it sends to windows of this thread are handled instead of blocking both.
    std::atomic<bool> done{false};
    std::thread reader([&] {
        RunOnShell(bytes);
        done = true;
    });
    PumpUntil([&] { return done.load(); }, INFINITE);
    reader.join();
}

void DeliverHello(uint32_t notifyIconVersion, bool windows7)
{
    ClientHello hello;
    hello.notifyIconVersion = notifyIconVersion;
    // The hello carries windows7 as 0 or 1.
    hello.windows7 = windows7 ? 1 : 0;
    Deliver(PKT_HELLO, hello);
}

void DeliverLater(uint32_t type, const std::vector<uint8_t>& payload, DWORD delayMs)
{
    const std::vector<uint8_t> bytes = EncodePacketBytes(type, payload);
    std::lock_guard<std::mutex> lock(g_deliveryLock);
    // bytes and delayMs are captured by value because the thread outlives this call.
    g_delayedDeliveries.emplace_back([bytes, delayMs] {
        Sleep(delayMs);
        RunOnShell(bytes);
    });
}

void JoinDelayedDeliveries()
{
    // Swapping under the lock and joining outside it lets a delivery whose answer calls
    // DeliverLater add a thread without deadlock; threads added after the swap wait for the next
    // call.
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(g_deliveryLock);
        threads.swap(g_delayedDeliveries);
    }
    for (std::thread& thread : threads)
        thread.join();
}

std::wstring BinDir()
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path);
    // With no backslash find_last_of gives npos and the whole path comes back.
    return folder.substr(0, folder.find_last_of(L'\\'));
}

TestProgram::TestProgram(const wchar_t* title, RECT rect, bool hang)
{
    const std::wstring program = BinDir() + L"\\ShellTestWindow.exe";
    // Width and height come from the rectangle: RECT{100, 50, 400, 350} gives the arguments "100
    // 50 300 300".
    std::wstring commandLine = L"\"" + program + L"\" \"" + title + L"\" " + std::to_wstring(rect.left) + L" " +
                               std::to_wstring(rect.top) + L" " + std::to_wstring(rect.right - rect.left) + L" " +
                               std::to_wstring(rect.bottom - rect.top) + (hang ? L" hang" : L"");
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    if (!CreateProcessRetryingLostStart(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                        &startup, &m_process)) {
        ADD_FAILURE() << "ShellTestWindow.exe not started: " << GetLastError();
        return;
    }
    // Waits up to 60 seconds for a visible window of the test program's class with this title.
    PumpUntil(
        [&] {
            m_window = FindWindowW(L"ShellTestWindow", title);
            return m_window && IsWindowVisible(m_window);
        },
        60000);
    EXPECT_NE(m_window, nullptr) << "the test program's window did not appear";
}

TestProgram::~TestProgram()
{
    if (!m_process.hProcess)
        return;
    // Only a process still running is terminated, and it gets up to 5 seconds to end.
    if (WaitForSingleObject(m_process.hProcess, 0) == WAIT_TIMEOUT) {
        TerminateProcess(m_process.hProcess, 1);
        WaitForSingleObject(m_process.hProcess, 5000);
    }
    CloseHandle(m_process.hThread);
    CloseHandle(m_process.hProcess);
}

bool TestProgram::HasEnded(DWORD waitMs) const
{
    // False when no process was started.
    return m_process.hProcess && WaitForSingleObject(m_process.hProcess, waitMs) == WAIT_OBJECT_0;
}

// Keeps the low 32 bits of the handle: 0xFFFFFFFF80001234 becomes 0x80001234.
uint32_t Word(HWND window) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(window)); }
