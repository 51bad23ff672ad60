#include <libcommon/Hash.h>
#include <libcommon/String.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

template <class K, class V>
std::vector<V> ValuesInOrder(const Hash<K, V>& table)
{
    std::vector<V> values;
    for (HashItem<K, V>* it = table.First(); it; it = table.Next(it))
        values.push_back(it->value);
    return values;
}

TEST(Hash, StringKeysAddFindGetSetRemove)
{
    Hash<String, int> table(64);
    EXPECT_EQ(table.Count(), 0u);
    EXPECT_EQ(table.First(), nullptr);
    table.Add(String("one"), 1);
    table.Add(String("two"), 2);
    table.Add(String("three"), 3);
    EXPECT_EQ(table.Count(), 3u);
    EXPECT_EQ(table.Get(String("two")), 2);
    EXPECT_EQ(table.Get(String("absent")), 0); // the default value
    EXPECT_EQ(table.Find(String("absent")), nullptr);
    EXPECT_EQ(table.Find(String("TWO")), nullptr); // keys compare case-sensitively

    table.Set(String("two"), 22);
    table.Set(String("four"), 4); // absent: added at the end
    EXPECT_EQ(table.Count(), 4u);
    EXPECT_EQ(ValuesInOrder(table), (std::vector<int>{1, 22, 3, 4}));

    HashItem<String, int>* two = table.Find(String("two"));
    ASSERT_NE(two, nullptr);
    table.Remove(two);
    delete two; // Remove only unlinks
    EXPECT_EQ(table.Count(), 3u);
    EXPECT_EQ(table.Find(String("two")), nullptr);
    EXPECT_EQ(ValuesInOrder(table), (std::vector<int>{1, 3, 4}));

    // A lookup by an assigned copy finds what a lookup by the original finds.
    String b("three");
    String a("other");
    a = b;
    EXPECT_EQ(table.Find(a), table.Find(b));
    // A key built by Append hashes anew.
    String built("thr");
    (void)built.Hash();
    built.Append(String("ee"));
    EXPECT_EQ(table.Get(built), 3);
}

TEST(Hash, DuplicateKeysReachTheEarlierEntry)
{
    Hash<String, int> table(8);
    table.Add(String("key"), 1);
    table.Add(String("other"), 5);
    table.Add(String("key"), 2);
    EXPECT_EQ(table.Count(), 3u);
    EXPECT_EQ(table.Get(String("key")), 1);
    table.Set(String("key"), 10);
    EXPECT_EQ(ValuesInOrder(table), (std::vector<int>{10, 5, 2}));

    // Removing the earlier one uncovers the later one.
    table.Remove(table.Find(String("key")));
    EXPECT_EQ(table.Get(String("key")), 2);
    EXPECT_EQ(table.Count(), 2u);
}

TEST(Hash, KeysDifferingAboveTheMaskShareABucket)
{
    // With 32 buckets the mask is 0x1f: all of these land in bucket 5.
    Hash<DWORDKEY, void*> table(32);
    const uint32_t keys[] = {5u, 5u + 32u, 5u + 0x100000u, 0x80000005u};
    int anchors[4];
    for (int i = 0; i < 4; ++i)
        table.Add(DWORDKEY(keys[i]), &anchors[i]);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(table.Get(DWORDKEY(keys[i])), &anchors[i]) << keys[i];
    EXPECT_EQ(table.Get(DWORDKEY(6u)), nullptr);
    EXPECT_EQ(table.Get(DWORDKEY(5u + 64u)), nullptr); // same bucket, never added

    // Removing from the middle of the bucket ring keeps the others reachable.
    table.Remove(table.Find(DWORDKEY(5u + 32u)));
    EXPECT_EQ(table.Find(DWORDKEY(5u + 32u)), nullptr);
    EXPECT_EQ(table.Get(DWORDKEY(5u)), &anchors[0]);
    EXPECT_EQ(table.Get(DWORDKEY(0x80000005u)), &anchors[3]);
    EXPECT_EQ(table.Count(), 3u);

    // String keys with the same low bits: find the bucket mates by brute force.
    Hash<String, int> strings(4);
    std::vector<std::string> mates;
    uint32_t bucket = String("k0").Hash() & 3u;
    for (int i = 0; mates.size() < 3; ++i) {
        std::string text = "k" + std::to_string(i);
        if ((String(text.c_str()).Hash() & 3u) == bucket)
            mates.push_back(text);
    }
    for (size_t i = 0; i < mates.size(); ++i)
        strings.Add(String(mates[i].c_str()), static_cast<int>(i) + 1);
    for (size_t i = 0; i < mates.size(); ++i)
        EXPECT_EQ(strings.Get(String(mates[i].c_str())), static_cast<int>(i) + 1) << mates[i];
}

TEST(Hash, WindowHandleKeysAndSignedHashes)
{
    Hash<HWNDKEY, int> windows(64);
    HWND a = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x10010));
    HWND b = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x20010)); // same bucket as a
    windows.Add(HWNDKEY(a), 1);
    windows.Add(HWNDKEY(b), 2);
    EXPECT_EQ(HWNDKEY(a).Hash(), 0x10010u);
    EXPECT_EQ(windows.Get(HWNDKEY(a)), 1);
    EXPECT_EQ(windows.Get(HWNDKEY(b)), 2);
    EXPECT_EQ(windows.Get(HWNDKEY(nullptr)), 0);

    // Keys with characters above 0x7f find their entries.
    Hash<String, int> accents(64);
    accents.Add(String("caf\xe9"), 7);
    accents.Add(String("\xe9"), 8);
    EXPECT_EQ(accents.Get(String("caf\xe9")), 7);
    EXPECT_EQ(accents.Get(String("\xe9")), 8);
    EXPECT_EQ(accents.Get(String("cafe")), 0);
}

TEST(Hash, BucketCountIsAPowerOfTwo)
{
    using Table = Hash<DWORDKEY, int>;
    EXPECT_EQ(Table(64).BucketCount(), 64u);
    EXPECT_EQ(Table(100).BucketCount(), 128u);
    EXPECT_EQ(Table(0).BucketCount(), 1u);
}

} // namespace
