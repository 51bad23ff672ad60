// Name resolution to IPv4 texts: the real resolver for localhost and an unknown name, and the
// decisions (literal addresses, error texts, IPv6-only answers) through a recording resolver.
#include <gtest/gtest.h>

#include <vector>

#include "UtilTestSupport.h"
#include "app/util/Networking.h"

namespace {

// Starts Winsock for the scope of a test; both start and stop must succeed.
struct Winsock {
    Winsock() { EXPECT_TRUE(startWinsock()); }
    ~Winsock() { EXPECT_TRUE(stopWinsock()); }
};

// A resolver that records each call and answers from a script.
struct ScriptedResolver {
    // The host and the hints' flags and family of each call; -1 when no hints were given.
    struct Call {
        std::string host;
        int flags;
        int family;
    };
    std::vector<Call> calls;
    int error = 0;                  // answer for name lookups
    std::vector<std::pair<int, const char*>> answers; // family, address text (IPv4 or IPv6)
    // Counts release calls, not freed entries.
    int released = 0;
};
// The resolver callbacks are plain functions, so they reach the current script through this
// pointer, which ScopedResolver sets and clears.
ScriptedResolver* g_script = nullptr;

// Allocates one result entry and a socket address sized for its family; scriptedRelease frees both
// by the same family test.
ADDRINFOA* makeResult(int family, const char* text) {
    auto* info = new ADDRINFOA{};
    info->ai_family = family;
    if (family == AF_INET) {
        auto* a = new sockaddr_in{};
        a->sin_family = AF_INET;
        inet_pton(AF_INET, text, &a->sin_addr);
        info->ai_addr = reinterpret_cast<sockaddr*>(a);
        info->ai_addrlen = sizeof *a;
    } else {
        auto* a = new sockaddr_in6{};
        a->sin6_family = AF_INET6;
        inet_pton(AF_INET6, text, &a->sin6_addr);
        info->ai_addr = reinterpret_cast<sockaddr*>(a);
        info->ai_addrlen = sizeof *a;
    }
    return info;
}

int WSAAPI scriptedResolve(const char* host, const char*, const ADDRINFOA* hints,
                           ADDRINFOA** result) {
    g_script->calls.push_back({host, hints ? hints->ai_flags : -1, hints ? hints->ai_family : -1});
    *result = nullptr;
    // A numeric-only request succeeds only for IPv4 text and answers with that address whatever
    // the script holds; error and answers apply only to name lookups.
    if (hints && (hints->ai_flags & AI_NUMERICHOST)) {
        in_addr a;
        if (inet_pton(AF_INET, host, &a) != 1)
            return WSAHOST_NOT_FOUND;
        *result = makeResult(AF_INET, host);
        return 0;
    }
    if (g_script->error)
        return g_script->error;
    // Links each scripted answer, in order, through the ai_next of the entry before it. Empty
    // answers give success with a null result.
    ADDRINFOA** tail = result;
    for (const auto& answer : g_script->answers) {
        *tail = makeResult(answer.first, answer.second);
        tail = &(*tail)->ai_next;
    }
    return 0;
}

// Frees the whole chain and deletes each address as the type it was made with.
void WSAAPI scriptedRelease(ADDRINFOA* info) {
    ++g_script->released;
    while (info) {
        ADDRINFOA* next = info->ai_next;
        if (info->ai_family == AF_INET)
            delete reinterpret_cast<sockaddr_in*>(info->ai_addr);
        else
            delete reinterpret_cast<sockaddr_in6*>(info->ai_addr);
        delete info;
        info = next;
    }
}

// Routes resolveHost to the scripted functions while it lives; the destructor passes nulls to
// restore the default.
struct ScopedResolver {
    ScriptedResolver script;
    ScopedResolver() {
        g_script = &script;
        setAddressResolver(&scriptedResolve, &scriptedRelease);
    }
    ~ScopedResolver() {
        setAddressResolver(nullptr, nullptr);
        g_script = nullptr;
    }
};

TEST(ResolveHost, LocalhostThroughTheRealResolver) {
    Winsock ws;
    LogRecorder log;
    const QStringList addresses = resolveHost("localhost");
    ASSERT_FALSE(addresses.isEmpty()) << log.text().toStdString();
    EXPECT_TRUE(addresses.contains("127.0.0.1")) << addresses.join(",").toStdString();
    // A successful lookup logs nothing.
    EXPECT_TRUE(log.lines().isEmpty()) << log.text().toStdString();
}

TEST(ResolveHost, UnknownNameLogsAndGivesNothing) {
    Winsock ws;
    LogRecorder log;
    EXPECT_TRUE(resolveHost("no-such-host.invalid").isEmpty());
    ASSERT_EQ(log.lines().size(), 1) << log.text().toStdString();
    const QString line = log.lines().first();
    EXPECT_TRUE(line.contains("\"Networking\")")) << line.toStdString();
    EXPECT_TRUE(line.contains("Host not found") || line.contains("Function failed with error:") ||
                line.contains("No data record found"))
        << line.toStdString();
}

// A literal address answers itself: the resolver is asked only to read it as a number.
TEST(ResolveHost, LiteralAddressIsNeverLookedUp) {
    Winsock ws;
    for (const char* literal : {"10.0.0.1", "127.0.0.1", "192.168.200.7"}) {
        ScopedResolver r;
        LogRecorder log;
        EXPECT_EQ(resolveHost(literal), QStringList{literal});
        // Exactly one call, with AI_NUMERICHOST set, and its result released once.
        ASSERT_EQ(r.script.calls.size(), 1u);
        EXPECT_TRUE(r.script.calls[0].flags & AI_NUMERICHOST);
        EXPECT_EQ(r.script.released, 1);
        EXPECT_TRUE(log.lines().isEmpty());
    }
    // Through the real resolver as well: an address nobody answers for comes back at once.
    EXPECT_EQ(resolveHost("10.255.255.1"), QStringList{"10.255.255.1"});
}

TEST(ResolveHost, ErrorTexts) {
    Winsock ws;
    // Two codes have their own text. Others are logged with their number, as 11002 for
    // WSATRY_AGAIN.
    struct Row {
        int error;
        const char* text;
    } rows[] = {{WSAHOST_NOT_FOUND, "Host not found"},
                {WSANO_DATA, "No data record found"},
                {WSATRY_AGAIN, "Function failed with error: 11002"},
                {WSAEINVAL, "Function failed with error: 10022"}};
    for (const Row& row : rows) {
        ScopedResolver r;
        r.script.error = row.error;
        LogRecorder log;
        EXPECT_TRUE(resolveHost("server.example").isEmpty());
        ASSERT_EQ(log.lines().size(), 1);
        EXPECT_TRUE(log.lines()[0].contains(row.text)) << log.text().toStdString();
        // For a name, the numeric attempt fails first, and the second call looks up IPv4 only.
        ASSERT_EQ(r.script.calls.size(), 2u);
        EXPECT_FALSE(r.script.calls[1].flags & AI_NUMERICHOST);
        EXPECT_EQ(r.script.calls[1].family, AF_INET);
    }
}

TEST(ResolveHost, OnlyIpv4AnswersInOrder) {
    Winsock ws;
    {
        ScopedResolver r;
        // IPv6 entries are skipped, and IPv4 ones are kept in the resolver's order.
        r.script.answers = {{AF_INET6, "fe80::1"}, {AF_INET, "10.1.1.2"}, {AF_INET, "10.1.1.1"}};
        EXPECT_EQ(resolveHost("server"), (QStringList{"10.1.1.2", "10.1.1.1"}));
        EXPECT_EQ(r.script.released, 1);
    }
    {
        ScopedResolver r;
        r.script.answers = {{AF_INET6, "fe80::1"}, {AF_INET6, "::1"}};
        LogRecorder log;
        // An answer with no IPv4 address gives an empty list and logs nothing.
        EXPECT_TRUE(resolveHost("v6only").isEmpty());
        EXPECT_TRUE(log.lines().isEmpty()) << log.text().toStdString();
    }
}

} // namespace
