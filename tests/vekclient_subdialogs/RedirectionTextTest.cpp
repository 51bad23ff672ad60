// Redirection texts: whole-entry matching and the text stored after the dialog.
#include <gtest/gtest.h>

#include "dialogs/resources/RedirectionText.h"

namespace {

// Each row asks whether `entry` is one whole ';'-separated item of `text`: a prefix or an
// extension of an item doesn't count, nor does another case, and empty items between separators
// never match an empty entry.
TEST(RedirectionText, WholeEntriesOnly) {
    struct Row { const char* text; const char* entry; bool named; };
    const Row rows[] = {
        {"C:;D:", "C:", true},
        {"C:;D:", "D:", true},
        {"USB\\VID_10", "USB\\VID_1", false},  // a prefix of an entry is not that entry
        {"USB\\VID_1", "USB\\VID_10", false},
        {"Data;DataArchive", "Data", true},
        {"DataArchive", "Data", false},
        {"DynamicDrivesX", "DynamicDrives", false},
        {"C:;;DynamicDrives;", "DynamicDrives", true},
        {"c:", "C:", false},  // case-sensitive
        {"", "", false},
        {";;", "", false},
    };
    for (const Row& r : rows) {
        // The trace labels a failing row with its text and entry; without it every row would
        // report the same line inside the loop.
        SCOPED_TRACE(std::string(r.text) + " / " + r.entry);
        EXPECT_EQ(RedirectionText::namesEntry(r.text, r.entry), r.named);
    }
}

// compose turns the dialog's state into the stored text: `all` gives "*"; otherwise the chosen
// entries come first, then the later word when it is checked. A previous entry survives only when
// the offered list is empty, and then only if it isn't the later word, which follows its check
// box.
TEST(RedirectionText, ComposeKeepsWhatWasNotOfferedOnlyWithoutAList) {
    struct Row {
        const char* name;
        bool all;
        QStringList chosen;
        bool later;
        QStringList offered;
        const char* previous;
        const char* expected;
    };
    const Row rows[] = {
        {"everything", true, {"C:"}, true, {"C:", "D:"}, "Z:", "*"},
        {"nothing chosen, nothing before", false, {}, false, {"C:"}, "", ""},
        {"chosen then later word", false, {"C:", "D:"}, true, {"C:", "D:"}, "", "C:;D:;DynamicDrives"},
        {"unchecked offered drive is dropped", false, {"C:"}, false, {"C:", "D:"}, "C:;D:", "C:"},
        {"a drive no longer offered is dropped", false, {"C:"}, true, {"C:", "D:"}, "Z:;C:;DynamicDrives",
         "C:;DynamicDrives"},
        {"a device no longer offered is dropped, nothing chosen", false, {}, false, {"USB\\A"}, "USB\\GONE", ""},
        {"list unavailable keeps everything", false, {}, true, {}, "C:;D:;DynamicDrives", "C:;D:;DynamicDrives"},
        {"list unavailable, later word unchecked", false, {}, false, {}, "C:;DynamicDrives", "C:"},
        {"star before is not an entry", false, {"C:"}, false, {"C:", "D:"}, "*", "C:"},
        {"no duplicates", false, {"C:"}, false, {"D:"}, "C:;C:", "C:"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The later word is "DynamicDrives" in every row, so chosen C:,D: with later true gives
        // "C:;D:;DynamicDrives". A previous "*" or a repeated "C:;C:" is not carried over as an
        // entry.
        EXPECT_EQ(RedirectionText::compose(r.all, r.chosen, r.later, "DynamicDrives", r.offered, r.previous),
                  QString(r.expected));
    }
}

} // namespace
