/*
 * Checks that List keeps nodes in append order and unlinks them without freeing them, and that
 * MutexLock on a shared Mutex serialises a read-modify-write across threads.
 */
#include <libcommon/List.h>
#include <libcommon/Mutex.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// Walks First/Next into a vector, so each check compares the whole order in one assertion.
std::vector<HWND> Handles(const List<HWND>& list)
{
    std::vector<HWND> out;
    for (ListItem<HWND>* it = list.First(); it; it = list.Next(it))
        out.push_back(it->value);
    return out;
}

TEST(List, AppendIterateRemove)
{
    HWND h1 = reinterpret_cast<HWND>(1), h2 = reinterpret_cast<HWND>(2), h3 = reinterpret_cast<HWND>(3);
    List<HWND> list;
    EXPECT_EQ(list.First(), nullptr);
    ListItem<HWND>* i1 = list.Append(h1);
    ListItem<HWND>* i2 = list.Append(h2);
    ListItem<HWND>* i3 = list.Append(h3);
    EXPECT_EQ(list.Count(), 3u);
    EXPECT_EQ(Handles(list), (std::vector<HWND>{h1, h2, h3}));

    list.Remove(i2);
    EXPECT_EQ(list.Count(), 2u);
    EXPECT_EQ(Handles(list), (std::vector<HWND>{h1, h3}));
    // Removing a node that is no longer linked must leave the count and the other links untouched.
    list.Remove(i2); // already unlinked: no effect
    EXPECT_EQ(list.Count(), 2u);
    list.Remove(i3);
    list.Remove(i1);
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_EQ(list.First(), nullptr);
    delete i1; // the owner deletes the nodes
    delete i2;
    delete i3;
}

TEST(Mutex, GuardSerialisesThreads)
{
    Mutex mutex;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 5000; ++i) {
                MutexLock lock(mutex);
                // The read and the write are split, with a yield between them every 256 rounds, so
                // any missing exclusion would lose increments.
                long seen = counter;
                if ((i & 255) == 0)
                    Sleep(0); // invite a switch inside the locked section
                counter = seen + 1;
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    // Four threads each add 5000, so only fully serialised updates reach 20000.
    EXPECT_EQ(counter, 20000);
}

} // namespace
