/*
 * Checks how writeFeedbackState reports a state into the connection manager's shared memory
 * segment. The state goes to byte 0, and a '0' mark goes to byte 522 only when the segment reaches
 * that far. A key with no segment clears the feedback flag, and options that never asked for
 * feedback write nothing.
 */
#include "program/FeedbackState.h"

#include "app/startup/CommandLineOptions.h"

#include <QSharedMemory>

#include <gtest/gtest.h>

namespace {

// The connection manager's side: its segment, of the size it chose.
struct ManagerSegment {
    // Fills the segment with 'x', so any byte the writer changes stands out.
    explicit ManagerSegment(const QString& key, int size) : memory(key)
    {
        created = memory.create(size);
        if (created)
            memset(memory.data(), 'x', static_cast<size_t>(memory.size()));
    }
    char at(int offset) const { return static_cast<const char*>(memory.constData())[offset]; }
    QSharedMemory memory;
    bool created = false;
};

TEST(FeedbackStateTest, TheStateAndTheNameMarkAreWrittenWhereTheSegmentReaches)
{
    const struct {
        int size;
        bool nameMark; // byte 522 is inside the segment
    } cases[] = {{1024, true}, {523, true}, {100, false}, {1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const QString key = QStringLiteral("vekclient-feedback-test-%1").arg(c.size);
        ManagerSegment manager(key, c.size);
        ASSERT_TRUE(manager.created) << manager.memory.errorString().toStdString();
        CommandLineOptions options;
        options.feedback = true;
        options.feedbackKey = key;
        writeFeedbackState(&options, QLatin1Char('2'));
        EXPECT_TRUE(options.feedback);
        EXPECT_EQ('2', manager.at(0));
        if (c.nameMark) {
            EXPECT_EQ('0', manager.at(522));
        }
        if (c.size > 1) {
            // Looks at byte 521, or the last byte of a shorter segment. A 1-byte segment has only
            // the state byte, so it is skipped.
            EXPECT_EQ('x', manager.at(std::min(c.size - 1, 521))) << "nothing else is touched";
        }
    }
}

TEST(FeedbackStateTest, NoSegmentEndsTheFeedbackAndNoRequestWritesNothing)
{
    CommandLineOptions options;
    options.feedback = true;
    options.feedbackKey = QStringLiteral("vekclient-feedback-test-none");
    writeFeedbackState(&options, QLatin1Char('2'));
    EXPECT_FALSE(options.feedback) << "the manager is gone: no later state is tried";

    ManagerSegment manager(QStringLiteral("vekclient-feedback-test-unasked"), 1024);
    ASSERT_TRUE(manager.created);
    CommandLineOptions unasked;
    unasked.feedbackKey = QStringLiteral("vekclient-feedback-test-unasked");
    writeFeedbackState(&unasked, QLatin1Char('2'));
    EXPECT_EQ('x', manager.at(0));
}

} // namespace
