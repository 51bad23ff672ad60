// Launch requests from the session window to the plug-in through a real launch-request ring: the
// record's form and its limit, the bounded wait on a full ring whose reader is gone, and a path in
// Cyrillic and CJK written by NotifyClientPlugin, read by the real VekSeamless.dll's ring reader and
// started (PKT_EXECUTE with the file's program).
#include "LaunchFiles.h"
#include "PluginHarness.h"
#include "UtilTestSupport.h"

#include "session/mode/PluginNotify.h"

#include <libcommon/LaunchRequestRing.h>
#include <libcommon/PacketCodes.h>
#include <libcommon/SharedMemory.h>
#include <libcommon/WorkAreaPackets.h>

#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

constexpr DWORD kWaitMs = 10000;

String RingName(const char* what)
{
    return String(("VekNotifyTestRing-" + std::string(what) + "-" + std::to_string(GetCurrentProcessId())).c_str());
}

// The next record of the ring as the plug-in's reader decodes it.
bool TakePath(SharedMemory& ring, std::wstring* path, std::string* bytes = nullptr)
{
    uint32_t size = 0;
    const uint8_t* record = ring.PeekRecord(&size);
    if (!record)
        return false;
    if (bytes)
        bytes->assign(reinterpret_cast<const char*>(record), size);
    const bool ok = DecodeLaunchRequest(record, size, path);
    ring.Advance();
    return ok;
}

TEST(NotifyClientPlugin, WritesEachPathSoThatTheReaderGetsItUnchanged)
{
    TestApp();
    SharedMemory ring;
    ASSERT_TRUE(ring.Open(RingName("paths"), kLaunchRequestRingIndex));
    struct Case {
        QString path;
        bool utf8;
    };
    const Case cases[] = {
        {QStringLiteral("C:\\Users\\ann\\Documents\\calc.rdp"), false},
        {QStringLiteral("C:\\Users\\Ren\u00e9e\\caf\u00e9.rdp"), false}, // Latin-1: the record as always
        {QStringLiteral("C:\\Users\\\u0410\u043d\u043d\u0430\\\u041f\u0440\u0438\u043c\u0435\u0440.rdp"), true},
        {QStringLiteral("D:\\\u65e5\u672c\u8a9e\\\u30c6\u30b9\u30c8.rdp"), true},
        {QString::fromUtf8("C:\\emoji \xF0\x9F\x98\x80.rdp"), true}, // a pair of UTF-16 units
    };
    LogRecorder log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        ASSERT_EQ(NotifyResult::Written, NotifyClientPlugin(&ring, c.path));
        std::wstring read;
        std::string bytes;
        ASSERT_TRUE(TakePath(ring, &read, &bytes));
        EXPECT_EQ(c.path.toStdWString(), read);
        EXPECT_EQ(c.utf8, bytes.compare(0, 3, "\xEF\xBB\xBF") == 0);
        EXPECT_EQ('\0', bytes.back());
    }
    EXPECT_TRUE(log.contains(QStringLiteral("Notifying Client DLL (consecutive)")));
    EXPECT_EQ(0, ring.RecordsReady());
}

TEST(NotifyClientPlugin, RefusesRecordsOverTheLimitAndWithoutAnOpenRing)
{
    TestApp();
    SharedMemory ring;
    ASSERT_TRUE(ring.Open(RingName("limit"), kLaunchRequestRingIndex));
    struct Case {
        QString path;
        NotifyResult result;
    };
    const Case cases[] = {
        {QString(2047, QLatin1Char('x')), NotifyResult::Written},   // 2047 bytes and the terminator
        {QString(2048, QLatin1Char('x')), NotifyResult::Refused},
        {QString(1022, QChar(0x0436)), NotifyResult::Written},      // mark, 2044 bytes, terminator
        {QString(1023, QChar(0x0436)), NotifyResult::Refused},
        {QString(), NotifyResult::Refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.path.size()) + " characters");
        EXPECT_EQ(c.result, NotifyClientPlugin(&ring, c.path));
        std::wstring read;
        if (c.result == NotifyResult::Written) {
            ASSERT_TRUE(TakePath(ring, &read));
            EXPECT_EQ(c.path.toStdWString(), read);
        }
        EXPECT_EQ(0, ring.RecordsReady()) << "a refused path leaves nothing in the ring";
    }
    EXPECT_EQ(NotifyResult::NoRing, NotifyClientPlugin(nullptr, QStringLiteral("C:\\a.rdp")));
    SharedMemory closed;
    EXPECT_EQ(NotifyResult::NoRing, NotifyClientPlugin(&closed, QStringLiteral("C:\\a.rdp")));
}

// A full ring whose reader is gone: the user-interface thread waits a bounded time and is told.
TEST(NotifyClientPlugin, AFullRingTimesOutAndIsReported)
{
    TestApp();
    SharedMemory ring;
    ASSERT_TRUE(ring.Open(RingName("full"), kLaunchRequestRingIndex));
    for (uint32_t i = 0; i < SharedMemory::kSlotCount; ++i)
        ASSERT_EQ(NotifyResult::Written, NotifyClientPlugin(&ring, QStringLiteral("C:\\%1.rdp").arg(i), 100));
    LogRecorder log;
    struct Case {
        int timeoutMs;
        int expectedMs;
    };
    // -1 (the old "wait for ever") is turned into the finite default.
    const Case cases[] = {{200, 200}, {-1, kNotifyTimeoutMs}, {kNotifyTimeoutMs, kNotifyTimeoutMs}};
    for (const Case& c : cases) {
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(NotifyResult::TimedOut, NotifyClientPlugin(&ring, QStringLiteral("C:\\late.rdp"), c.timeoutMs));
        const qint64 waited = clock.elapsed();
        EXPECT_GE(waited, c.expectedMs - 20) << c.timeoutMs;
        EXPECT_LT(waited, c.expectedMs + 3000) << c.timeoutMs;
    }
    EXPECT_TRUE(log.contains(QStringLiteral("the ring stayed full for")));
    EXPECT_EQ(LONG(SharedMemory::kSlotCount), ring.RecordsReady());

    // One record taken: the next request goes into the freed slot.
    std::wstring first;
    ASSERT_TRUE(TakePath(ring, &first));
    EXPECT_EQ(L"C:\\0.rdp", first);
    EXPECT_EQ(NotifyResult::Written, NotifyClientPlugin(&ring, QStringLiteral("C:\\late.rdp"), 200));
}

// The real plug-in, entered and given the ring, reads what NotifyClientPlugin wrote and starts the
// program of the Cyrillic-named file.
TEST(NotifyClientPlugin, RealPluginStartsTheProgramOfACyrillicPath)
{
    TestApp();
    FakeRdpClient::Get().Reset();
    // The plug-in subclasses the session window: the window goes before the library.
    std::unique_ptr<TestSessionWindow> window(new TestSessionWindow());
    std::unique_ptr<LoadedPlugin> plugin(new LoadedPlugin(BinFolder() + L"VekSeamless.dll"));
    ASSERT_TRUE(plugin->Loaded());
    CHANNEL_ENTRY_POINTS points = FakeRdpClient::Get().EntryPoints();
    ASSERT_TRUE(FakeRdpClient::Get().CallEntry(plugin->VirtualChannelEntry, &points));
    FakeRdpClient::Get().Connected();

    RdpFolder folder;
    SharedMemory ring;
    ASSERT_TRUE(ring.Open(RingName("plugin"), kLaunchRequestRingIndex));
    const std::wstring cyrillic =
        folder.Add(L"\u041f\u0440\u0438\u043c\u0435\u0440 \u0444\u0430\u0439\u043b\u0430.rdp", "cyrillic.exe");
    const std::wstring cjk = folder.Add(L"\u8a66\u9a13.rdp", "cjk.exe");
    EXPECT_EQ(NotifyResult::Written, NotifyClientPlugin(&ring, QString::fromStdWString(cyrillic)));
    EXPECT_EQ(NotifyResult::Written, NotifyClientPlugin(&ring, QString::fromStdWString(cjk)));
    EXPECT_TRUE(plugin->SetSharedMemory(&ring));

    // The reader starts with the work area request; then each record becomes a PKT_EXECUTE.
    FakeRdpClient::Get().Deliver(MakePacket(PKT_GETWORKAREA, WorkAreaRequest{0x336699}));
    EXPECT_TRUE(FakeRdpClient::Get().WaitForWritten(3, kWaitMs));
    std::vector<WrittenPacket> written = FakeRdpClient::Get().Written();
    if (written.size() >= 3) {
        EXPECT_EQ(PKT_WORKAREA, written[0].header.type);
        EXPECT_EQ(PKT_EXECUTE, written[1].header.type);
        EXPECT_EQ(L"cyrillic.exe", ProgramOf(written[1]));
        EXPECT_EQ(PKT_EXECUTE, written[2].header.type);
        EXPECT_EQ(L"cjk.exe", ProgramOf(written[2]));
    } else {
        ADD_FAILURE() << "only " << written.size() << " packets written";
    }
    EXPECT_TRUE(PumpUntil([&ring] { return ring.RecordsReady() == 0; }, kWaitMs));

    plugin->SetSharedMemory(nullptr);
    plugin->VirtualChannelExit();
    FakeRdpClient::Get().StopCompleter();
    window.reset();
    plugin.reset();
    EXPECT_TRUE(WaitForProcessesToEnd(ChildProcessesNamed(L"VekDwh.exe"), kWaitMs));
}

} // namespace
