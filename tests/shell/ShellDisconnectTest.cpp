// The end of a session over the real session-side channel transport (a message-mode pipe stands
// for the channel; the test is the client): the disconnect handshake, session disconnection and
// reconnection, and a client PKT_DISCONNECT racing a session disconnection, which must never hang
// the shell.
#include "ShellTestSupport.h"

#include "DisconnectTasks.h"
#include "SessionNotify.h"
#include "ShellConnection.h"
#include "ShellPackets.h"
#include "ShellTasks.h"
#include "ShellState.h"

#include <libcommon/HelloPackets.h>
#include <libcommon/PacketCodes.h>
#include <libcommon/SessionPackets.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <random>

namespace {

using std::chrono::seconds;

class ShellDisconnectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetShellStateForTests();
        fakechannel::failOpen = false;
        config = Factory::Create<Config>("FileConfig");
        config->AddRef();
        config->SetString("ConnectionID", "VEKWIN");
        server = Factory::Create<VirtualChannelServer>("VirtualChannelServer");
        ASSERT_NE(server, nullptr);
        server->SetChannelApi(fakechannel::kApi);
        server->SetPacketVersion(kPacketVersion);
        Shell().connection = server;
        thread = new Thread();
        ASSERT_TRUE(thread->Start());
        Shell().taskThread = thread;
        CoCreateGuid(&Shell().sessionGuid);
    }
    void TearDown() override
    {
        thread->Stop();
        Shell().taskThread = nullptr;
        Shell().connection = nullptr;
        delete server;
        config->Release();
        ResetShellStateForTests();
    }
    // A fresh channel and the connection opened over it; each packet goes to the shell's
    // handler, or to the given one.
    std::unique_ptr<ChannelPipe> Open(ConnectionReceiveCallback handler = &OnShellPacket)
    {
        auto pipe = std::make_unique<ChannelPipe>();
        EXPECT_EQ(server->Init(config, handler, nullptr, 3), 1);
        return pipe;
    }
    static Bytes Disconnect(uint32_t graceMs) { return EncodePacketBytes(PKT_DISCONNECT, Payload(DisconnectRequest{graceMs})); }

    Config* config = nullptr;
    VirtualChannelServer* server = nullptr;
    Thread* thread = nullptr;
};

TEST_F(ShellDisconnectTest, DisconnectIsAnsweredAndTheSessionEndsAfterTheGraceTime)
{
    auto pipe = Open();
    ASSERT_TRUE(pipe->Write(Disconnect(150)));
    EXPECT_EQ(pipe->Read(), EncodePacketBytes(PKT_DISCONNECT, {}));
    EXPECT_TRUE(WaitUntil([] { return gTimeToExit == 1; }, 3000));

    // The shutdown: DisconnectTask closes the connection and lets the main thread go on.
    PostShellTask(new DisconnectTask());
    EXPECT_TRUE(WaitUntil([] { return gOkToQuit == 1; }, 3000));
    EXPECT_FALSE(server->IsActive());
}

TEST_F(ShellDisconnectTest, APeerOfAnotherPacketVersionEndsTheSessionBeforeTheHello)
{
    auto pipe = Open();
    ASSERT_TRUE(pipe->Write(EncodePacketBytes(PKT_HELLO, Payload(ClientHello()), 3)));
    EXPECT_TRUE(WaitUntil([] { return gTimeToExit == 1; }, 3000));
}

// The grace time does not end the session while the session is disconnected; it ends it once the
// client is back (unless the client's next packet cancels it).
TEST_F(ShellDisconnectTest, GraceTimeWaitsForAReconnection)
{
    auto pipe = Open();
    ASSERT_TRUE(pipe->Write(Disconnect(100)));
    ASSERT_EQ(TypeOf(pipe->Read()), PKT_DISCONNECT);
    SessionNotify(WTS_REMOTE_DISCONNECT, 1);
    EXPECT_FALSE(server->IsActive());
    ASSERT_TRUE(WaitUntil([] { return Shell().pendingDisconnect.PendingWaitsForReconnection(); }, 5000))
        << "the grace time did not run out while disconnected";
    EXPECT_EQ(gTimeToExit, 0);

    auto again = std::make_unique<ChannelPipe>();
    SessionNotify(WTS_REMOTE_CONNECT, 1);
    EXPECT_TRUE(server->IsActive());
    EXPECT_TRUE(WaitUntil([] { return gTimeToExit == 1; }, 3000));
}

// A reconnection re-initialises the same connection and says hello again with the same GUID; a
// reopen that fails leaves the connection inactive, so nothing is written to the old channel.
TEST_F(ShellDisconnectTest, ReconnectionSaysHelloAgainAndAFailedReopenStaysInactive)
{
    auto pipe = Open();
    SessionNotify(WTS_REMOTE_DISCONNECT, 1);
    fakechannel::failOpen = true;
    SessionNotify(WTS_REMOTE_CONNECT, 1);
    EXPECT_FALSE(server->IsActive());
    EXPECT_EQ(SendHello(), 0);

    fakechannel::failOpen = false;
    auto again = std::make_unique<ChannelPipe>();
    SessionNotify(WTS_REMOTE_CONNECT, 1);
    ASSERT_TRUE(server->IsActive());
    const Bytes hello = again->Read();
    ASSERT_EQ(TypeOf(hello), PKT_HELLO);
    ShellHello decoded;
    ASSERT_TRUE(DecodePayload(hello.data() + kPacketHeaderBytes, hello.size() - kPacketHeaderBytes, &decoded));
    EXPECT_EQ(decoded.sessionGuid.data1, Shell().sessionGuid.Data1);
    EXPECT_EQ(decoded.graceTime, 20u);
    EXPECT_TRUE(Shell().reconnected);
    EXPECT_FALSE(Shell().gate.IsOpen());
}

// The shell's packet handler, counting the packets the read thread has begun and finished.
std::atomic<int> gHandlersEntered{0};
std::atomic<int> gHandlersLeft{0};
void CountedShellPacket(Packet* packet, void* userData)
{
    ++gHandlersEntered;
    OnShellPacket(packet, userData);
    ++gHandlersLeft;
}

// The read thread waits for the connection lock in its PKT_DISCONNECT handler while a session
// disconnection closes the channel: closing must not wait on that lock, nor the lock on closing.
TEST_F(ShellDisconnectTest, SessionDisconnectDoesNotWaitForAHandlerHoldingUpTheLock)
{
    gHandlersEntered = 0;
    gHandlersLeft = 0;
    auto pipe = Open(&CountedShellPacket);
    std::future<void> notify;
    {
        MutexLock held(Shell().connectionLock);
        ASSERT_TRUE(pipe->Write(Disconnect(60000)));
        // Inside its handler the read thread can only go on once this thread lets the lock go.
        ASSERT_TRUE(WaitUntil([] { return gHandlersEntered == 1; }, 5000)) << "the packet never reached the handler";
        EXPECT_EQ(gHandlersLeft, 0) << "the handler did not wait for the connection lock";
        notify = std::async(std::launch::async, [] { SessionNotify(WTS_REMOTE_DISCONNECT, 1); });
        EXPECT_EQ(notify.wait_for(seconds(3)), std::future_status::ready);
    }
    notify.wait();
    EXPECT_FALSE(server->IsActive());
    // The handler then found the connection inactive: no answer, no grace time.
    ASSERT_TRUE(WaitUntil([] { return gHandlersLeft == 1; }, 5000)) << "the handler never finished";
    EXPECT_FALSE(Shell().pendingDisconnect.HasPending());
    EXPECT_EQ(gTimeToExit, 0);
}

// The client's PKT_DISCONNECT and a session disconnection at about the same moment, many times:
// every round ends within a few seconds, and the shell can still be shut down afterwards.
TEST_F(ShellDisconnectTest, DisconnectPacketRacingASessionDisconnectNeverHangs)
{
    std::mt19937 random(4711);
    for (int round = 0; round < 25; ++round) {
        auto pipe = Open();
        const DWORD delay = random() % 4;
        auto client = std::async(std::launch::async, [&] { return pipe->Write(Disconnect(60000)); });
        auto session = std::async(std::launch::async, [delay] {
            Sleep(delay); // spreads the two over a few milliseconds: the race is what is tested
            SessionNotify(WTS_REMOTE_DISCONNECT, 1);
        });
        ASSERT_EQ(session.wait_for(seconds(5)), std::future_status::ready) << "round " << round;
        ASSERT_EQ(client.wait_for(seconds(5)), std::future_status::ready) << "round " << round;
        EXPECT_FALSE(server->IsActive());
        Shell().pendingDisconnect.CancelPending();
    }
    auto pipe = Open();
    PostShellTask(new DisconnectTask());
    EXPECT_TRUE(WaitUntil([] { return gOkToQuit == 1; }, 5000));
}

} // namespace
