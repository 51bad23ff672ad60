// The registry between real client processes: this test program and the registry probe, a second
// program that opens the registry as a client started by the user would.
#include "session/registry/SessionKey.h"
#include "session/registry/SessionRegistry.h"

#include "ProbeProcess.h"
#include "RegistryTestSupport.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <vector>

namespace {

constexpr DWORD ProbeTimeoutMs = 30000;

// Takes requests as the session window's timer does, until count were taken or the time is up.
std::vector<SessionRecord> takeRequests(SessionRegistry& registry, size_t count, DWORD timeoutMs)
{
    std::vector<SessionRecord> taken;
    const ULONGLONG end = GetTickCount64() + timeoutMs;
    while (taken.size() < count && GetTickCount64() < end) {
        SessionRecord record;
        if (registry.takeRequest(record))
            taken.push_back(record);
        else
            Sleep(10);
    }
    return taken;
}

struct Server {
    QString key;
    SessionRegistry registry;
    RawSegment raw{key};

    explicit Server(const QString& k, bool ownMode = true) : key(k)
    {
        quintptr window = 0;
        EXPECT_EQ(registry.open(key, SessionRecord(), ownMode, window), SessionRegistry::Created);
        EXPECT_TRUE(raw.attach());
    }
};

QStringList joinArgs(const QString& key, const QString& text1, const QString& text2, const QStringList& more = {})
{
    return QStringList{QStringLiteral("join"), key, text1, text2} + more;
}

std::string windowHex(quintptr window)
{
    return (QStringLiteral("0x") + QString::number(qulonglong(window), 16)).toStdString();
}

TEST(SessionRegistryTwoProcesses, ServeThenJoin_RequestArrivesAndJoinerLearnsTheWindow)
{
    Server server(uniqueKey("serve"));
    TestWindow window;
    ASSERT_TRUE(server.registry.setServerWindow(window.handle()));

    ProbeProcess joiner;
    const QString program = QStringLiteral("C:\\Program Files\\App\\app.exe");
    const QString folder = QString::fromUtf8("C:\\Arbeitsb\xc3\xa4nke");
    ASSERT_TRUE(joiner.start(joinArgs(server.key, program, folder)));

    const std::vector<SessionRecord> taken = takeRequests(server.registry, 1, ProbeTimeoutMs);
    ASSERT_EQ(taken.size(), 1u) << joiner.output();
    EXPECT_EQ(taken[0].text1, program);
    EXPECT_EQ(taken[0].text2, folder);
    EXPECT_EQ(joiner.wait(ProbeTimeoutMs), 1u) << joiner.output();
    EXPECT_NE(joiner.output().find("code 1 window " + windowHex(window.handle())), std::string::npos) << joiner.output();
    EXPECT_NE(joiner.output().find("Got hwndServer: \"" + windowHex(window.handle()) + "\""), std::string::npos)
        << joiner.output();
}

TEST(SessionRegistryTwoProcesses, AnnounceThenJoin_RefusedAndNothingWritten)
{
    Server server(uniqueKey("announce"));
    TestWindow window;
    ASSERT_TRUE(server.registry.setServerWindow(window.handle()));
    ASSERT_TRUE(server.registry.announceShutdown());
    const QByteArray before = server.raw.bytes();

    ProbeProcess joiner;
    ASSERT_TRUE(joiner.start(joinArgs(server.key, QStringLiteral("a.rdp"), QString())));
    EXPECT_EQ(joiner.wait(ProbeTimeoutMs), 3u) << joiner.output();
    EXPECT_NE(joiner.output().find("start not possible - F_Shutdown set"), std::string::npos) << joiner.output();
    EXPECT_EQ(server.raw.bytes(), before);
}

TEST(SessionRegistryTwoProcesses, TwoJoinsBeforeATake_SecondWaitsAndBothArrive)
{
    Server server(uniqueKey("twojoins"));
    ProbeProcess first, second;
    ASSERT_TRUE(first.start(joinArgs(server.key, QStringLiteral("first.rdp"), QString())));
    ASSERT_TRUE(first.waitForOutput("Got hwndServer", ProbeTimeoutMs)) << first.output();
    ASSERT_EQ(server.raw.record().text1, QStringLiteral("first.rdp"));

    ASSERT_TRUE(second.start(joinArgs(server.key, QStringLiteral("second.rdp"), QString())));
    ASSERT_TRUE(second.waitForOutput("Waiting until the pending request was taken", ProbeTimeoutMs)) << second.output();
    EXPECT_EQ(server.raw.record().text1, QStringLiteral("first.rdp")) << "the pending request was not replaced";

    const std::vector<SessionRecord> taken = takeRequests(server.registry, 2, ProbeTimeoutMs);
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0].text1, QStringLiteral("first.rdp"));
    EXPECT_EQ(taken[1].text1, QStringLiteral("second.rdp"));
    EXPECT_EQ(first.wait(ProbeTimeoutMs), 1u) << first.output();
    EXPECT_EQ(second.wait(ProbeTimeoutMs), 1u) << second.output();
}

TEST(SessionRegistryTwoProcesses, ServeOrJoinReleasedTogether_ExactlyOneServes)
{
    for (int round = 0; round < 4; ++round) {
        const QString key = uniqueKey("race");
        const QString goName = QStringLiteral("VekRegistryGo-%1-%2").arg(GetCurrentProcessId()).arg(round);
        HANDLE go = CreateEventW(nullptr, TRUE, FALSE, reinterpret_cast<const wchar_t*>(goName.utf16()));
        ASSERT_NE(go, nullptr);
        ProbeProcess a, b;
        const QStringList common{QStringLiteral("--go"), goName, QStringLiteral("--serve"), QStringLiteral("20000")};
        ASSERT_TRUE(a.start(QStringList{QStringLiteral("serve-or-join"), key, QStringLiteral("from-a")} + common));
        ASSERT_TRUE(b.start(QStringList{QStringLiteral("serve-or-join"), key, QStringLiteral("from-b")} + common));
        ASSERT_TRUE(a.waitForOutput("ready", ProbeTimeoutMs) && b.waitForOutput("ready", ProbeTimeoutMs));
        SetEvent(go);

        const DWORD codeA = a.wait(ProbeTimeoutMs), codeB = b.wait(ProbeTimeoutMs);
        CloseHandle(go);
        ASSERT_EQ(std::set<DWORD>({codeA, codeB}), std::set<DWORD>({0u, 1u}))
            << "round " << round << "\nA: " << a.output() << "\nB: " << b.output();
        ProbeProcess& serving = codeA == 0 ? a : b;
        ProbeProcess& joined = codeA == 0 ? b : a;
        const char* joinedText = codeA == 0 ? "took from-b" : "took from-a";
        EXPECT_NE(serving.output().find(joinedText), std::string::npos) << serving.output();
        EXPECT_NE(joined.output().find("code 1 window 0x"), std::string::npos) << joined.output();
    }
}

TEST(SessionRegistryTwoProcesses, KeysKeepModesUsersPortsAndGatewaysApart)
{
    SessionKeyParts parts = uniqueKeyParts("apart");
    parts.ownMode = false;
    Server ts(sessionKey(parts), false);
    const QByteArray before = ts.raw.bytes();

    struct Variant {
        const char* name;
        void (*change)(SessionKeyParts&);
    };
    const Variant variants[] = {
        {"own mode", [](SessionKeyParts& p) { p.ownMode = true; }},
        {"other user", [](SessionKeyParts& p) { p.userName = QStringLiteral("CORP\\bob"); }},
        {"other port", [](SessionKeyParts& p) { p.port = 3390; }},
        {"other gateway", [](SessionKeyParts& p) { p.gateway = QStringLiteral("gw2.example.test"); }},
    };
    for (const Variant& v : variants) {
        SessionKeyParts other = parts;
        v.change(other);
        ProbeProcess probe;
        ASSERT_TRUE(probe.start({QStringLiteral("serve-or-join"), sessionKey(other), QStringLiteral("x.rdp"),
                                 QStringLiteral("--ts")}));
        EXPECT_EQ(probe.wait(ProbeTimeoutMs), 0u) << v.name << ": serves on its own\n" << probe.output();
    }
    EXPECT_EQ(ts.raw.bytes(), before) << "the TS segment saw none of them";

    // The same connection does reach it.
    ProbeProcess same;
    ASSERT_TRUE(same.start(joinArgs(ts.key, QStringLiteral("y.rdp"), QString(), {QStringLiteral("--ts")})));
    ASSERT_EQ(takeRequests(ts.registry, 1, ProbeTimeoutMs).size(), 1u) << same.output();
    EXPECT_EQ(same.wait(ProbeTimeoutMs), 1u) << same.output();
}

TEST(SessionRegistryTwoProcesses, PokedCountWordsFailTheJoinWithoutACrash)
{
    Server server(uniqueKey("poke"));
    for (qint32 count : {-1, 5000}) {
        server.raw.setCount(count);
        const QByteArray poked = server.raw.bytes();
        ProbeProcess joiner;
        ASSERT_TRUE(joiner.start(joinArgs(server.key, QStringLiteral("p.rdp"), QString())));
        EXPECT_EQ(joiner.wait(ProbeTimeoutMs), 3u) << count << "\n" << joiner.output();
        EXPECT_NE(joiner.output().find("Invalid record size"), std::string::npos) << joiner.output();
        EXPECT_EQ(server.raw.bytes(), poked);
        SessionRecord taken;
        EXPECT_FALSE(server.registry.takeRequest(taken));
    }
}

TEST(SessionRegistryTwoProcesses, UntakenRequestIsTakenBackAndTheJoinIsRefused)
{
    Server server(uniqueKey("untaken"));
    ProbeProcess joiner;
    ASSERT_TRUE(joiner.start(joinArgs(server.key, QStringLiteral("never.rdp"), QString(),
                                      {QStringLiteral("--delivery"), QStringLiteral("500")})));
    EXPECT_EQ(joiner.wait(ProbeTimeoutMs), 3u) << joiner.output();
    const SessionRecord after = server.raw.record();
    EXPECT_FALSE(after.has(SessionRecord::F_NoShutdown));
    EXPECT_TRUE(after.text1.isEmpty());
    SessionRecord taken;
    EXPECT_FALSE(server.registry.takeRequest(taken)) << "nobody starts the withdrawn request";
    EXPECT_TRUE(server.registry.announceShutdown()) << "nothing pending any more";
}

TEST(SessionRegistryTwoProcesses, ForeignPendingRequestThatStaysMakesTheJoinerGiveUpUnchanged)
{
    Server server(uniqueKey("stuck"));
    SessionRecord foreign = server.raw.record();
    foreign.flags |= SessionRecord::F_NoShutdown;
    foreign.text1 = QStringLiteral("other.rdp");
    server.raw.setRecord(foreign);
    const QByteArray before = server.raw.bytes();

    ProbeProcess joiner;
    ASSERT_TRUE(joiner.start(joinArgs(server.key, QStringLiteral("mine.rdp"), QString(),
                                      {QStringLiteral("--pending"), QStringLiteral("400")})));
    EXPECT_EQ(joiner.wait(ProbeTimeoutMs), 3u) << joiner.output();
    EXPECT_EQ(server.raw.bytes(), before);
}

// A pending flag with no request (a joiner that ended half-way, or any process of the session
// writing the record) holds nobody: the next joiner writes its request at once and it is taken.
TEST(SessionRegistryTwoProcesses, PendingFlagWithoutARequest_JoinerWritesAtOnceAndIsTaken)
{
    Server server(uniqueKey("stale"));
    SessionRecord stale = server.raw.record();
    stale.flags |= SessionRecord::F_NoShutdown;
    server.raw.setRecord(stale);

    ProbeProcess joiner;
    ASSERT_TRUE(joiner.start(joinArgs(server.key, QStringLiteral("after-stale.rdp"), QString(),
                                      {QStringLiteral("--pending"), QStringLiteral("3000")})));
    // The server does not poll until the joiner wrote: only the joiner's rule is at work here.
    const bool wrote = joiner.waitForOutput("Got hwndServer", ProbeTimeoutMs);
    const std::vector<SessionRecord> taken = takeRequests(server.registry, 1, ProbeTimeoutMs);
    EXPECT_EQ(joiner.wait(ProbeTimeoutMs), 1u) << joiner.output();
    ASSERT_TRUE(wrote) << joiner.output();
    ASSERT_EQ(taken.size(), 1u) << joiner.output();
    EXPECT_EQ(taken[0].text1, QStringLiteral("after-stale.rdp"));
    EXPECT_EQ(joiner.output().find("Waiting until the pending request was taken"), std::string::npos)
        << joiner.output();
}

TEST(SessionRegistryTwoProcesses, ServerLeavingWhileARequestIsPending_JoinerTakesItBackAndIsRefused)
{
    auto server = std::make_unique<Server>(uniqueKey("leave"));
    const QString key = server->key;
    ProbeProcess joiner;
    ASSERT_TRUE(joiner.start(joinArgs(key, QStringLiteral("late.rdp"), QString())));
    ASSERT_TRUE(joiner.waitForOutput("Got hwndServer", ProbeTimeoutMs)) << joiner.output();
    // The session went away before its timer took the request (in TS mode nothing announced it).
    server->registry.detach();
    EXPECT_EQ(joiner.wait(ProbeTimeoutMs), 3u) << joiner.output();
    EXPECT_TRUE(server->raw.record().has(SessionRecord::F_Shutdown));
    EXPECT_TRUE(server->raw.record().text1.isEmpty()) << "taken back by the joiner";
}

// What each joiner answers is what became of its own request, whatever happened to the others':
// a joiner whose request was dropped connects on its own even when a later request was started
// before it looked again (it used to see the take count move and report its lost launch as handed
// over), a lone dropped request is answered at the joiner's next look (not at its deadline), a
// slow joiner still learns that its request started after a later one did, and a joiner waiting
// behind a dropped request writes its own as soon as the slot is free.
TEST(SessionRegistryTwoProcesses, EachJoinerAnswersByTheOutcomeOfItsOwnRequest)
{
    using Delivery = SessionRegistry::Delivery;
    enum Kind { Start, Written, Waiting, Serve };
    struct Step {
        Kind kind;
        const char* joiner;      // a, b: the probe and its request's text ("a.rdp", "b.rdp")
        unsigned long pollMs;    // Start: how often it looks at the record
        Delivery delivery;       // Serve: what the session does with the joiner's request
    };
    struct Expected {
        const char* joiner;
        DWORD code;
        const char* says; // a line of its log that tells why
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<Expected> expected;
    };
    const char* dropped = "Request could not be started by the running instance - connecting separately";
    const char* taken = "Request taken by the running instance";
    const Case cases[] = {
        {"a slow joiner's request is dropped, then another's is started before it looks again",
         {{Start, "a", 1500}, {Written, "a"}, {Serve, "a", 0, Delivery::Failed}, {Start, "b", 20}, {Written, "b"},
          {Serve, "b", 0, Delivery::Delivered}},
         {{"b", 1, taken}, {"a", 3, dropped}}},
        {"a lone dropped request is answered at the next look",
         {{Start, "a", 50}, {Written, "a"}, {Serve, "a", 0, Delivery::Failed}},
         {{"a", 3, dropped}}},
        {"two joiners in a row, both started; the first looks slowly",
         {{Start, "a", 1500}, {Written, "a"}, {Serve, "a", 0, Delivery::Delivered}, {Start, "b", 20}, {Written, "b"},
          {Serve, "b", 0, Delivery::Delivered}},
         {{"b", 1, taken}, {"a", 1, taken}}},
        {"a joiner waiting behind a dropped request goes on at once",
         {{Start, "a", 20}, {Written, "a"}, {Start, "b", 20}, {Waiting, "b"}, {Serve, "a", 0, Delivery::Failed},
          {Written, "b"}, {Serve, "b", 0, Delivery::Delivered}},
         {{"a", 3, dropped}, {"b", 1, taken}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Server server(uniqueKey("outcome"));
        TestWindow window;
        ASSERT_TRUE(server.registry.setServerWindow(window.handle()));
        std::map<std::string, std::unique_ptr<ProbeProcess>> joiners;
        const auto textOf = [](const char* joiner) { return QString::fromLatin1(joiner) + QStringLiteral(".rdp"); };
        for (const Step& step : c.steps) {
            ProbeProcess* probe = joiners.count(step.joiner) ? joiners[step.joiner].get() : nullptr;
            switch (step.kind) {
            case Start:
                joiners[step.joiner].reset(new ProbeProcess);
                // A delivery time far beyond the probe's wait below: only an answer counts, never
                // the deadline.
                ASSERT_TRUE(joiners[step.joiner]->start(joinArgs(
                    server.key, textOf(step.joiner), QString(),
                    {QStringLiteral("--poll"), QString::number(step.pollMs), QStringLiteral("--delivery"),
                     QStringLiteral("120000"), QStringLiteral("--pending"), QStringLiteral("120000")})));
                break;
            case Written:
                ASSERT_TRUE(WaitUntil([&] { return server.raw.record().text1 == textOf(step.joiner); }, ProbeTimeoutMs))
                    << step.joiner << " never wrote its request\n" << probe->output();
                break;
            case Waiting:
                ASSERT_TRUE(probe->waitForOutput("Waiting until the pending request was taken", ProbeTimeoutMs))
                    << probe->output();
                break;
            case Serve: {
                QString served;
                SessionRegistry::ServeResult result = SessionRegistry::ServeResult::Busy;
                // The serving side does not wait for the lock a looking joiner holds: as the
                // session window's timer, it tries again.
                WaitUntil([&] {
                    result = server.registry.serveRequest([&](const SessionRecord& request) {
                        served = request.text1;
                        return step.delivery;
                    });
                    return result != SessionRegistry::ServeResult::Busy;
                }, ProbeTimeoutMs);
                EXPECT_EQ(served, textOf(step.joiner));
                EXPECT_EQ(result, step.delivery == Delivery::Delivered ? SessionRegistry::ServeResult::Delivered
                                                                       : SessionRegistry::ServeResult::NotDelivered);
                break;
            }
            }
        }
        for (const Expected& e : c.expected) {
            ProbeProcess& probe = *joiners[e.joiner];
            EXPECT_EQ(probe.wait(ProbeTimeoutMs), e.code) << e.joiner << "\n" << probe.output();
            EXPECT_NE(probe.output().find(e.says), std::string::npos) << e.joiner << "\n" << probe.output();
        }
        SessionRecord after = server.raw.record();
        EXPECT_TRUE(after.outcomes.isEmpty()) << "each joiner took its outcome out of the table";
        EXPECT_TRUE(after.text1.isEmpty());
    }
}

// A serving client that is gone serves nobody: its window no longer exists (the client ended its
// session but still holds the segment) or its process ended without a word (killed: no shutdown
// mark), while another process keeps the segment alive. The next client takes the key over at once
// and serves it (it used to wait its whole delivery time, then connect on its own and leave the
// stale record for the next one), and a client after that hands its request to the new server.
TEST(SessionRegistryTwoProcesses, GoneServerIsTakenOverByTheNextClient)
{
    for (bool processGone : {false, true}) {
        SCOPED_TRACE(processGone ? "the serving process was killed" : "the serving window is gone");
        const QString key = uniqueKey("gone");
        std::unique_ptr<Server> inProcess;
        std::unique_ptr<TestWindow> window;
        ProbeProcess killed;
        RawSegment keeper(key);
        if (processGone) {
            ASSERT_TRUE(killed.start({QStringLiteral("serve-or-join"), key, QStringLiteral("first.rdp"),
                                      QStringLiteral("--serve"), QStringLiteral("120000")}));
            ASSERT_TRUE(killed.waitForOutput("serving window", ProbeTimeoutMs)) << killed.output();
            ASSERT_TRUE(keeper.attach());
            killed.wait(0); // ends it where it stands
            ASSERT_NE(keeper.record().window, 0u);
            EXPECT_FALSE(keeper.record().has(SessionRecord::F_Shutdown));
        } else {
            inProcess.reset(new Server(key));
            window.reset(new TestWindow);
            ASSERT_TRUE(inProcess->registry.setServerWindow(window->handle()));
            window->destroy();
            ASSERT_TRUE(keeper.attach());
        }

        ProbeProcess next;
        ASSERT_TRUE(next.start({QStringLiteral("serve-or-join"), key, QStringLiteral("next.rdp"), QStringLiteral("--delivery"),
                                QStringLiteral("5000"), QStringLiteral("--serve"), QStringLiteral("60000")}));
        ASSERT_TRUE(next.waitForOutput("code ", ProbeTimeoutMs)) << next.output();
        EXPECT_NE(next.output().find("code 0 window"), std::string::npos) << "took the key over\n" << next.output();
        EXPECT_NE(next.output().find("Serving client is gone - taking the registry over"), std::string::npos)
            << next.output();

        ProbeProcess after;
        ASSERT_TRUE(after.start(joinArgs(key, QStringLiteral("after.rdp"), QString())));
        EXPECT_EQ(after.wait(ProbeTimeoutMs), 1u) << after.output();
        // The joiner learns that its request was taken before the server says so.
        EXPECT_TRUE(next.waitForOutput("took after.rdp", ProbeTimeoutMs)) << next.output();
        EXPECT_EQ(next.wait(ProbeTimeoutMs), 0u) << next.output();
    }
}

TEST(SessionRegistryTwoProcesses, AbandonedLockDoesNotBlockTheServer)
{
    Server server(uniqueKey("abandon"));
    ProbeProcess holder;
    ASSERT_TRUE(holder.start({QStringLiteral("abandon-lock"), server.key}));
    EXPECT_EQ(holder.wait(ProbeTimeoutMs), 0u) << holder.output();
    EXPECT_TRUE(server.registry.setServerWindow(0x55));
    EXPECT_EQ(server.raw.record().window, 0x55u);
}

// Join against the quit question, many times, with the announcement at varying moments: each
// joiner either had its request taken (and reports 1) or reports 3 with nothing taken (its caller
// then connects itself: tests/vekclient_program). A request that was reported as handed over but
// never taken would be a lost launch; one refused but taken would start twice.
TEST(SessionRegistryTwoProcesses, JoinVersusAnnounceLoop_JoinedOnlyWhenTakenRefusedOnlyWhenNot)
{
    int joinedCount = 0, refusedCount = 0;
    for (int round = 0; round < 16; ++round) {
        Server server(uniqueKey("loop"));
        const QString text = QStringLiteral("round-%1.rdp").arg(round);
        const QString goName = QStringLiteral("VekRegistryLoop-%1-%2").arg(GetCurrentProcessId()).arg(round);
        HANDLE go = CreateEventW(nullptr, TRUE, FALSE, reinterpret_cast<const wchar_t*>(goName.utf16()));
        ASSERT_NE(go, nullptr);
        ProbeProcess joiner;
        ASSERT_TRUE(joiner.start(joinArgs(server.key, text, QString(), {QStringLiteral("--go"), goName})));
        ASSERT_TRUE(joiner.waitForOutput("ready", ProbeTimeoutMs)) << joiner.output();
        SetEvent(go);
        CloseHandle(go);
        // A jitter of 0 to 12 ms puts the announcement before, during or after the join.
        Sleep(DWORD(round % 5) * 3);

        std::vector<QString> taken;
        bool announced = false;
        const ULONGLONG end = GetTickCount64() + ProbeTimeoutMs;
        while (!announced && GetTickCount64() < end) {
            SessionRecord record;
            if (server.registry.takeRequest(record))
                taken.push_back(record.text1);
            SessionRegistry::Announcement outcome;
            announced = server.registry.announceShutdown(&outcome);
            // Failed: the joiner held the lock just then; the serving side does not wait for it.
            if (!announced) {
                ASSERT_TRUE(outcome == SessionRegistry::Announcement::RequestPending ||
                            outcome == SessionRegistry::Announcement::Failed);
            }
        }
        ASSERT_TRUE(announced);
        const DWORD code = joiner.wait(ProbeTimeoutMs);
        if (code == 1) {
            ++joinedCount;
            EXPECT_EQ(taken, std::vector<QString>{text}) << "round " << round << "\n" << joiner.output();
        } else {
            ++refusedCount;
            EXPECT_EQ(code, 3u) << joiner.output();
            EXPECT_TRUE(taken.empty()) << "round " << round << ": refused yet started";
        }
    }
    std::printf("join-versus-announce: %d handed over, %d refused\n", joinedCount, refusedCount);
}

} // namespace
