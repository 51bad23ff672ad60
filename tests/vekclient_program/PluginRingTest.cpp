/*
 * Checks how NotifyClientDLL hands a connection to the plug-in, with kRecording standing in for
 * the plug-in's three entry points so that each call lands in g_plugin. A RemoteApp connection
 * gets this process's ring. That ring is a shared mapping named by server address and process id,
 * and it holds one launch record naming the launch copy. NotifyClientDLL passes the ring to the
 * ring entry point, and ClosePluginSharedMemory passes it back as null. Each test or case uses its
 * own server address and closes the ring through GetPluginSharedMemory() before the next, so no
 * ring outlives its case.
 */
#include "program/PluginRing.h"

#include "ApplyTestSupport.h"
#include "app/settings/Items.h"
#include "app/settings/SettingTypes.h"
#include "app/util/Screens.h"

#include <libcommon/LaunchRequestRing.h>
#include <libcommon/SharedMemory.h>

#include <gtest/gtest.h>

#include <optional>

namespace {

// What the plug-in was told, call by call.
struct PluginRecord {
    // Left empty when the plug-in was never told, which tells a missing call apart from a call
    // that passed zero.
    std::optional<RECT> workArea;
    std::optional<int> autoStart;
    int ringCalls = 0;
    // The last ring passed in; a close passes null.
    SharedMemory* ring = nullptr;
};
// Global, because the entry points are plain function pointers with no context to carry a record;
// SetUp and each loop case reset it.
PluginRecord g_plugin;

int WINAPI RecordWorkArea(const RECT* area)
{
    g_plugin.workArea = *area;
    return 1;
}
int WINAPI RecordAutoStart(int options)
{
    g_plugin.autoStart = options;
    return options;
}
BOOL WINAPI RecordRing(SharedMemory* ring)
{
    ++g_plugin.ringCalls;
    g_plugin.ring = ring;
    return TRUE;
}
// The order follows PluginCalls' fields: work area, auto-start options, ring.
const PluginCalls kRecording = {&RecordWorkArea, &RecordAutoStart, &RecordRing};

class NotifyClientDLLTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_plugin = PluginRecord();
        // Every test needs the shipped description file; the message names the path that failed to
        // load.
        ASSERT_TRUE(settings.loadRegistry(ShippedDescriptionFile())) << ShippedDescriptionFile().toStdString();
        settings.setFileName(QStringLiteral("C:\\Users\\Ана\\Documents\\app.rdp"));
    }
    // GetPluginSharedMemory() returns one object for the whole process, so each test leaves it
    // closed for the next.
    void TearDown() override { GetPluginSharedMemory()->Close(); }

    // A RemoteApp connection to a server of its own: every test meets a ring of its own.
    void remoteApp(const QString& address)
    {
        settings.setValue(QStringLiteral("_connection type"), GovaConfig::TypeInteger, QStringLiteral("1"));
        settings.setValue(QStringLiteral("full address"), GovaConfig::TypeString, address);
    }

    static std::wstring TakeRecord(SharedMemory& ring)
    {
        uint32_t size = 0;
        // PeekRecord reads without consuming, and Advance runs only after the record decodes. A
        // ring with no record, or with one that does not decode, is left as it was and reported as
        // (none).
        const uint8_t* record = ring.PeekRecord(&size);
        std::wstring path;
        if (!record || !DecodeLaunchRequest(record, size, &path))
            return L"(none)";
        ring.Advance();
        return path;
    }

    GovaConfig::Items settings;
    // The copy the client wrote after its checks: the record names it, never the user's file.
    const QString launchFile = QStringLiteral("C:\\Users\\Ана\\Temp\\0123456789abcdef0123456789abcdef.rdp");
};

TEST_F(NotifyClientDLLTest, ADesktopConnectionLeavesThePlugInAndTheRingAlone)
{
    // No _connection type of 1 is set, so this is a desktop connection. NotifyClientDLL still
    // succeeds, but it tells the plug-in nothing, even with auto-start options stored, and opens
    // no ring.
    settings.setValue(QStringLiteral("full address"), GovaConfig::TypeString, QStringLiteral("10.77.0.1"));
    settings.setValue(QStringLiteral("VEKAutoStartOptions"), GovaConfig::TypeInteger, QStringLiteral("2"));
    EXPECT_TRUE(NotifyClientDLL(settings, launchFile, kRecording));
    EXPECT_FALSE(g_plugin.autoStart.has_value());
    EXPECT_EQ(0, g_plugin.ringCalls);
    EXPECT_FALSE(GetPluginSharedMemory()->IsOpen());
}

TEST_F(NotifyClientDLLTest, AutoStartOptionsReachThePlugInOnlyWhenStored)
{
    const struct {
        const char* stored; // null: not set
        std::optional<int> told;
    } cases[] = {{"7", 0}, {"2", 2}, {"abc", 0}, {nullptr, std::nullopt}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "(unset)");
        g_plugin = PluginRecord();
        // Cleared first so that an earlier case's value cannot leak into the unset case.
        settings.removeValue(QStringLiteral("VEKAutoStartOptions"));
        if (c.stored)
            settings.setValue(QStringLiteral("VEKAutoStartOptions"), GovaConfig::TypeInteger, QString::fromLatin1(c.stored));
        remoteApp(QStringLiteral("10.77.1.%1").arg(++n));
        NotifyClientDLL(settings, launchFile, kRecording);
        EXPECT_EQ(c.told, g_plugin.autoStart);
        // Closed so that the next case's NotifyClientDLL makes a ring of its own.
        GetPluginSharedMemory()->Close();
    }
}

TEST_F(NotifyClientDLLTest, SpanningOneMonitorGivesThePlugInTheSpanWithInclusiveEdges)
{
    remoteApp(QStringLiteral("10.77.2.1"));
    settings.setValue(QStringLiteral("span monitors"), GovaConfig::TypeInteger, QStringLiteral("1"));
    settings.setValue(QStringLiteral("use multimon"), GovaConfig::TypeInteger, QStringLiteral("0"));
    NotifyClientDLL(settings, launchFile, kRecording);
    ASSERT_TRUE(g_plugin.workArea.has_value());
    // The expected span is read from spanWorkArea, so the check does not depend on this machine's
    // monitors.
    const QRect span = spanWorkArea();
    EXPECT_EQ(span.left(), g_plugin.workArea->left);
    EXPECT_EQ(span.top(), g_plugin.workArea->top);
    // The plug-in's RECT edges are inclusive: a span at left 0 and 1920 wide gives right 1919, and
    // the bottom works the same way.
    EXPECT_EQ(span.left() + span.width() - 1, g_plugin.workArea->right);
    EXPECT_EQ(span.top() + span.height() - 1, g_plugin.workArea->bottom);

    g_plugin = PluginRecord();
    GetPluginSharedMemory()->Close();
    // With use multimon on, no work area is sent; the new address gives a new ring after the close
    // above.
    settings.setValue(QStringLiteral("use multimon"), GovaConfig::TypeInteger, QStringLiteral("1"));
    remoteApp(QStringLiteral("10.77.2.2"));
    NotifyClientDLL(settings, launchFile, kRecording);
    EXPECT_FALSE(g_plugin.workArea.has_value()) << "all monitors: the plug-in keeps the system's work area";
}

TEST_F(NotifyClientDLLTest, ANewRingCarriesTheFileAndIsHandedToThePlugIn)
{
    remoteApp(QStringLiteral("10.77.3.1:3390"));
    ASSERT_TRUE(NotifyClientDLL(settings, launchFile, kRecording));
    EXPECT_EQ(1, g_plugin.ringCalls);
    // The plug-in gets the process's own SharedMemory object, the same pointer
    // GetPluginSharedMemory returns.
    EXPECT_EQ(GetPluginSharedMemory(), g_plugin.ring);

    // The ring is this process's: named by the server and the process.
    SharedMemory reader;
    // A second mapping opened under the name pluginRingName gives for this server and process,
    // converted to Latin-1, reads what the client wrote.
    ASSERT_TRUE(reader.Open(String(pluginRingName(QStringLiteral("10.77.3.1:3390"), GetCurrentProcessId())
                                       .toLatin1().constData()),
                            kLaunchRequestRingIndex));
    // Created false shows that the mapping already existed, so the client made it under exactly
    // this name.
    EXPECT_FALSE(reader.Created());
    EXPECT_EQ(launchFile.toStdWString(), TakeRecord(reader));
}

// A client that connects on its own while another client of the same server still runs (its
// session ending, or the hand-over refused) keeps its launch in its own ring: the other ring's
// reader is the other process's plug-in. A mapping that squats this process's own ring name gets
// nothing either.
TEST_F(NotifyClientDLLTest, ARingMadeByAnyoneElseGetsNoRecordAndTheLaunchStaysInThisProcess)
{
    const struct {
        const char* name;
        QString address;
        QString foreignName; // the mapping someone else made before this client
        bool ownRing;        // this client still gets a ring of its own for its plug-in
    } cases[] = {
        {"another client of the same server", QStringLiteral("10.77.4.1"), QStringLiteral("10.77.4.1"), true},
        {"another client, the ring named by server and client", QStringLiteral("10.77.4.2"),
         pluginRingName(QStringLiteral("10.77.4.2"), GetCurrentProcessId() + 4), true},
        {"a mapping squatting this client's own ring name", QStringLiteral("10.77.4.3"),
         pluginRingName(QStringLiteral("10.77.4.3"), GetCurrentProcessId()), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_plugin = PluginRecord();
        SharedMemory foreign;
        // The foreign mapping is made before the client asks; Created true shows that no earlier
        // ring held the name.
        ASSERT_TRUE(foreign.Open(String(c.foreignName.toLatin1().constData()), kLaunchRequestRingIndex));
        ASSERT_TRUE(foreign.Created());
        remoteApp(c.address);
        // NotifyClientDLL returns whether this process got a ring of its own; a squatted own name
        // gives false.
        EXPECT_EQ(c.ownRing, NotifyClientDLL(settings, launchFile, kRecording));
        EXPECT_EQ(L"(none)", TakeRecord(foreign)) << "nothing written into a ring this client did not make";
        EXPECT_EQ(c.ownRing ? 1 : 0, g_plugin.ringCalls);
        if (c.ownRing) {
            EXPECT_EQ(GetPluginSharedMemory(), g_plugin.ring);
            EXPECT_EQ(launchFile.toStdWString(), TakeRecord(*GetPluginSharedMemory()));
        } else {
            // When its own name is squatted, the process's ring object stays closed and the
            // plug-in is handed nothing.
            EXPECT_FALSE(GetPluginSharedMemory()->IsOpen());
        }
        GetPluginSharedMemory()->Close();
    }
}

TEST_F(NotifyClientDLLTest, ClosingTakesTheRingBackFromThePlugInFirst)
{
    remoteApp(QStringLiteral("10.77.5.1"));
    ASSERT_TRUE(NotifyClientDLL(settings, launchFile, kRecording));
    // The close makes a second ring call, passing null, and leaves the process's ring closed.
    EXPECT_TRUE(ClosePluginSharedMemory(kRecording));
    EXPECT_EQ(2, g_plugin.ringCalls);
    EXPECT_EQ(nullptr, g_plugin.ring);
    EXPECT_FALSE(GetPluginSharedMemory()->IsOpen());
}

} // namespace
