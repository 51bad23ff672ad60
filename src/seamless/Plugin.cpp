#include "Plugin.h"

#include "ChannelConnection.h"
#include "ClientPacketDispatcher.h"
#include "PluginSession.h"
#include "ResultMutex.h"
#include "TrayIconTable.h"
#include "WindowUpdateTask.h"

#include <libcommon/DebugLog.h>
#include <libcommon/ErrorTable.h>
#include <libcommon/Factory.h>
#include <libcommon/Mutex.h>
#include <libcommon/RegistryConfig.h>
#include <libcommon/VirtualChannelClient.h>

namespace {

ResultMutex g_exitMutex;
// Calls of PluginExit in progress on the thread that holds the exit mutex: a message answered
// while the exit waits for a task thread may lead back into it.
int g_exitDepth = 0;

void ConnectedLogger()
{
    VEK_LOG("Client: VirtualChannelInit()\n");
}

void TerminatedCallback()
{
    PluginExit();
}

void ReleasePacket(void* packet)
{
    if (packet)
        static_cast<Packet*>(packet)->Release();
}

} // namespace

BOOL PluginEntry(PCHANNEL_ENTRY_POINTS entryPoints)
{
    VEK_LOG("Client: VirtualChannelEntry()\n");
    // A table shorter than the structure would leave the channel functions half read (the copy
    // takes cbSize bytes): refuse it before anything is started, as the plug-in interface allows.
    if (!entryPoints || entryPoints->cbSize < sizeof(CHANNEL_ENTRY_POINTS)) {
        VEK_LOG("Client: VirtualChannelEntry: refused an entry-point table of %lu bytes (%lu needed)\n",
                static_cast<unsigned long>(entryPoints ? entryPoints->cbSize : 0),
                static_cast<unsigned long>(sizeof(CHANNEL_ENTRY_POINTS)));
        return FALSE;
    }
    VirtualChannelClient::SetConnectedCallback(&ConnectedLogger);
    VirtualChannelClient::SetTerminatedCallback(&TerminatedCallback);
    VirtualChannelClient::SetEntryPoints(entryPoints);

    PluginSession& session = PluginSession::Get();
    TaskThreadSlot& thread1 = session.TaskThread1();
    TaskThreadSlot& thread2 = session.TaskThread2();
    if (!thread1.HasThread()) {
        if (thread1.Start(kTaskThreadIdleWaitMs))
            thread1.Post(new WindowUpdateTask());
        else
            VEK_LOG("Client: task thread 1 could not be started\n");
    }
    // Nothing is ever posted to task thread 2; it runs until VirtualChannelExit stops it.
    if (!thread2.HasThread() && !thread2.Start(kTaskThreadIdleWaitMs))
        VEK_LOG("Client: task thread 2 could not be started\n");

    // VirtualChannelInit happens in here, within VirtualChannelEntry as the channel interface
    // requires.
    Setup();
    return TRUE;
}

void Setup()
{
    VEK_LOG("Client: Setup()\n");
    Config* config = new RegistryConfig();
    config->AddRef();
    config->SetCompany(kPluginCompany);
    config->SetString("ConnectionType", "VirtualChannel");
    config->SetString("ConnectionID", "VEKWIN");
    // Stored only: the connection's packet version is always kPacketVersion.
    config->SetString("FourCC", "VKW1");
    config->SetString("LocalUpdateTime", "50");
    config->SetString("DisconnectTimeout", "20000");
    config->Sync(String(kPluginProduct) + "\\" + kPluginSettingsKey);
    PluginSession& session = PluginSession::Get();
    session.Values().SetTimes(config->GetInt("LocalUpdateTime"), config->GetInt("DisconnectTimeout"));
    CreateClientConnection(session.TaskThread1(), config, kClientConnectionMode, &session.CallbackPair());
    config->Release();
}

Connection* CreateClientConnection(TaskThreadSlot& thread, Config* config, uint32_t mode, ClientCallbackPair* pair)
{
    const String className = config->GetString("ConnectionType") + "Client";
    Connection* connection = Factory::Create<Connection>(className);
    if (!connection) {
        ReportError("Connection.Alloc", {className});
        return nullptr;
    }
    pair->packetFunction = &OnClientPacket;
    pair->thread = &thread;
    connection->SetPacketVersion(kPacketVersion);
    if (!connection->Init(config, &OnChannelPacket, pair, mode)) {
        ReportError("Connection.Init", {className});
        delete connection;
        return nullptr;
    }
    SetChannelConnection(connection);
    return connection;
}

void OnChannelPacket(Packet* packet, void* userData)
{
    ClientCallbackPair* pair = static_cast<ClientCallbackPair*>(userData);
    TaskThreadSlot* thread = pair ? pair->thread.load() : nullptr;
    TaskCallback function = pair ? pair->packetFunction.load() : nullptr;
    if (!thread || !function)
        return; // the plug-in has exited
    // Released by the packet function, or by the task when it is dropped without running.
    if (packet)
        packet->AddRef();
    thread->Post(new CallbackTask(function, packet, &ReleasePacket));
}

BOOL PluginExit()
{
    PluginSession& session = PluginSession::Get();
    TaskThreadSlot& thread1 = session.TaskThread1();
    TaskThreadSlot& thread2 = session.TaskThread2();
    const bool onTaskThread = thread1.IsCurrentThread() || thread2.IsCurrentThread();
    if (onTaskThread) {
        // An exit running on another thread may be waiting for this very thread to end, and it
        // does all that this call would: waiting for its mutex would hold both until the stop
        // wait ran out.
        for (;;) {
            const DWORD wait = g_exitMutex.Wait(50);
            if (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED)
                break;
            if (wait != WAIT_TIMEOUT || thread1.IsStopping() || thread2.IsStopping()) {
                VEK_LOG("Client: VirtualChannelExit already in progress\n");
                return FALSE;
            }
        }
    } else {
        // The holder may be waiting for task thread 1, which may be sending to a window of this
        // thread (the session window): answer sent messages while waiting, never wait deaf.
        for (;;) {
            const DWORD wait = g_exitMutex.Wait(20);
            if (wait != WAIT_TIMEOUT)
                break;
            MSG message;
            PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        }
    }
    if (g_exitDepth > 0)
        return g_exitMutex.Release();
    ++g_exitDepth;

    RemoveAllTrayIcons();
    // The task threads first: a packet handler or the ring reader on task thread 1 may be sending
    // on the connection until the thread has ended.
    thread1.Stop(kTaskThreadStopWaitMs);
    thread2.Stop(kTaskThreadStopWaitMs);
    // Taking it waits for sends in progress on other threads; later sends find no connection.
    if (Connection* connection = TakeChannelConnection()) {
        connection->Close();
        delete connection;
    }
    session.CallbackPair().thread = nullptr;
    session.CallbackPair().packetFunction = nullptr;
    Factory::Destroy();

    --g_exitDepth;
    return g_exitMutex.Release();
}
