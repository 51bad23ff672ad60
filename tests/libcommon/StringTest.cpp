#include <libcommon/String.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(String, HashMatchesTheSignedCharacterRule)
{
    struct Case {
        const char* text;
        uint32_t hash;
    };
    // Characters above 0x7f count sign-extended: "\xe9" is -23, not 233 (which would give 48425).
    const Case cases[] = {
        {"", 1567u},
        {"abc", 46648576u},
        {"Shell", 1868477790u},
        {"\xe9", 4294918697u},
        {"caf\xe9", 2848673842u},
        {"\xff\x80", 1505824u},
    };
    for (const Case& c : cases) {
        String s(c.text);
        EXPECT_EQ(s.Hash(), c.hash) << '"' << c.text << '"';
        EXPECT_EQ(s.Hash(), c.hash) << "cached value, \"" << c.text << '"';
    }
}

TEST(String, EmptyStringsHaveNoBuffer)
{
    String fromNull(nullptr), fromEmpty(""), byDefault;
    for (const String* s : {&fromNull, &fromEmpty, &byDefault}) {
        EXPECT_TRUE(s->IsEmpty());
        EXPECT_EQ(s->Length(), 0u);
        EXPECT_STREQ(s->c_str(), "");
        EXPECT_EQ(s->Hash(), 1567u);
    }
    EXPECT_TRUE(fromNull.SharesBufferWith(fromEmpty)); // both without buffer
    EXPECT_TRUE(fromNull.Equals(fromEmpty));
    EXPECT_TRUE(fromNull.EqualsNoCase(fromEmpty));
    EXPECT_FALSE(fromNull.Equals(String("x")));
    EXPECT_FALSE(fromNull.EqualsNoCase(String("x")));
    EXPECT_FALSE(String("x").EqualsNoCase(fromNull));
}

TEST(String, CopiesShareUntilDetached)
{
    String a("hello");
    EXPECT_TRUE(a.IsPrivate());
    EXPECT_EQ(a.Hash(), String("hello").Hash());

    String b(a);
    EXPECT_TRUE(b.SharesBufferWith(a));
    EXPECT_EQ(b.c_str(), a.c_str()); // the same text, not a copy of it
    EXPECT_FALSE(a.IsPrivate());
    EXPECT_FALSE(b.IsPrivate());
    EXPECT_EQ(a.ShareCount(), 2u);

    b.Detach();
    EXPECT_EQ(a.ShareCount(), 1u);
    EXPECT_EQ(b.ShareCount(), 1u);
    EXPECT_TRUE(b.IsPrivate());
    EXPECT_FALSE(b.SharesBufferWith(a));
    EXPECT_STREQ(b.c_str(), "hello");
    EXPECT_TRUE(b.Equals(a));

    String empty;
    empty.Detach();
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_TRUE(empty.IsPrivate());
}

TEST(String, AssignmentSharesAndKeepsHashAndLookups)
{
    String a("first");
    String b("second");
    (void)b.Hash();
    a = b;
    EXPECT_TRUE(a.SharesBufferWith(b));
    EXPECT_FALSE(a.IsPrivate());
    EXPECT_FALSE(b.IsPrivate());
    EXPECT_EQ(a.Hash(), b.Hash());
    EXPECT_STREQ(a.c_str(), "second");

    // Self-assignment of a string holding the only reference must keep the text.
    String only("only");
    String& alias = only;
    only = alias;
    EXPECT_STREQ(only.c_str(), "only");
    EXPECT_EQ(only.Length(), 4u);

    // Assigning the empty string drops the buffer.
    a = String();
    EXPECT_TRUE(a.IsEmpty());
    EXPECT_STREQ(a.c_str(), "");
    EXPECT_STREQ(b.c_str(), "second");
}

TEST(String, AppendEdgeCases)
{
    // Empty left side: becomes an assignment (shares the right side's buffer).
    String right("tail");
    String left;
    left.Append(right);
    EXPECT_TRUE(left.SharesBufferWith(right));
    EXPECT_STREQ(left.c_str(), "tail");

    // Empty right side: nothing changes, not even the buffer.
    String keep("keep");
    String keepCopy(keep);
    keep.Append(String());
    EXPECT_TRUE(keep.SharesBufferWith(keepCopy));
    EXPECT_EQ(keep.Length(), 4u);

    // Both non-empty: a new private buffer; other holders of the old buffer are untouched and the
    // cached hash is recomputed.
    String s("ab");
    String shared(s);
    uint32_t oldHash = s.Hash();
    s.Append(String("c"));
    EXPECT_STREQ(s.c_str(), "abc");
    EXPECT_EQ(s.Length(), 3u);
    EXPECT_TRUE(s.IsPrivate());
    EXPECT_NE(s.Hash(), oldHash);
    EXPECT_EQ(s.Hash(), 46648576u);
    EXPECT_STREQ(shared.c_str(), "ab");
    EXPECT_EQ(shared.Hash(), oldHash);

    // Appending a string to itself.
    String twice("xy");
    twice.Append(twice);
    EXPECT_STREQ(twice.c_str(), "xyxy");
    EXPECT_EQ(twice.Length(), 4u);

    // operator+ leaves both operands alone.
    String l("left"), r("right");
    String sum = l + r;
    EXPECT_STREQ(sum.c_str(), "leftright");
    EXPECT_STREQ(l.c_str(), "left");
    EXPECT_STREQ(r.c_str(), "right");
    EXPECT_FALSE(sum.SharesBufferWith(l));
    EXPECT_STREQ((String() + String("x")).c_str(), "x");
    EXPECT_STREQ((String("x") + String()).c_str(), "x");
}

TEST(String, SubstringAndFromNumber)
{
    struct Case {
        int start, end;
        const char* expected;
    };
    const Case cases[] = {
        {0, -1, "abcdef"}, {2, -1, "cdef"}, {1, 3, "bc"}, {0, 0, ""},
        {3, 3, ""},        {4, 2, ""},      {0, 99, "abcdef"}, {6, -1, ""},
    };
    String s("abcdef");
    for (const Case& c : cases) {
        String sub = s.Substring(c.start, c.end);
        EXPECT_STREQ(sub.c_str(), c.expected) << c.start << ',' << c.end;
        EXPECT_EQ(sub.Length(), strlen(c.expected)) << c.start << ',' << c.end;
    }
    EXPECT_STREQ(String::FromNumber(0).c_str(), "0");
    EXPECT_STREQ(String::FromNumber(42).c_str(), "42");
    EXPECT_STREQ(String::FromNumber(4294967295u).c_str(), "4294967295");
}

TEST(String, ComparisonTable)
{
    struct Case {
        const char* a;
        const char* b;
        bool equals, equalsNoCase, startsWith, startsWithNoCase;
    };
    const Case cases[] = {
        {"abc", "abc", true, true, true, true},
        {"abc", "ABC", false, true, false, true},
        {"abc", "abd", false, false, false, false},
        {"abcd", "abc", false, false, true, true},
        {"abc", "abcd", false, false, false, false},
        {"0x1F", "0X", false, false, false, true},
        {"abc", "", false, false, true, true},
        {"", "", true, true, true, true},
        {"", "a", false, false, false, false},
        {"\xe9t\xe9", "\xe9t\xe9", true, true, true, true},
    };
    for (const Case& c : cases) {
        String a(c.a), b(c.b);
        EXPECT_EQ(a.Equals(b), c.equals) << c.a << " / " << c.b;
        EXPECT_EQ(a.EqualsNoCase(b), c.equalsNoCase) << c.a << " / " << c.b;
        EXPECT_EQ(a.StartsWith(b), c.startsWith) << c.a << " / " << c.b;
        EXPECT_EQ(a.StartsWithNoCase(b), c.startsWithNoCase) << c.a << " / " << c.b;
    }
}

// Copies of one String are made and dropped on several threads at once; with a count that is not
// interlocked, lost updates free the text under the other threads (or leak it).
TEST(String, CopiesAcrossThreads)
{
    String shared("shared between threads");
    std::vector<std::thread> threads;
    std::atomic<int> ready{0};
    const int kThreads = 8;
    for (int t = 0; t < kThreads; ++t) {
        // Each thread gets its own String object; only the buffer is shared.
        threads.emplace_back([mine = String(shared), &ready] {
            ++ready;
            while (ready.load() < kThreads) {
            } // start together, so the updates of the count really overlap
            for (int i = 0; i < 200000; ++i) {
                String copy(mine);
                String other;
                other = copy;
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    // Every copy is gone: a lost increment or decrement shows in the count.
    EXPECT_EQ(shared.ShareCount(), 1u);
    String after(shared);
    EXPECT_EQ(shared.ShareCount(), 2u);
    after.Detach(); // reads the text: it must still be there
    EXPECT_EQ(shared.ShareCount(), 1u);
    EXPECT_EQ(after.ShareCount(), 1u);
    EXPECT_STREQ(after.c_str(), "shared between threads");
    EXPECT_STREQ(shared.c_str(), "shared between threads");
}

} // namespace
