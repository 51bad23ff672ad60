// Registration: option flags, the fixed tables, item identity, value keys and look-ups.
#include "LogCapture.h"

#include "app/settings/Registry.h"

#include <gtest/gtest.h>

using namespace GovaConfig;

namespace {

// Each row feeds one option string to FlagsFromString and checks the resulting flag word and
// whether a part is logged as unknown. The rows show that matching is case-sensitive and that
// parts are not trimmed (" hide" is unknown). They also show that an empty part ends the scan
// without a log line: "nosave,,signable" keeps only FlagNoSave, and ",managed" sets nothing.
TEST(FlagsFromString, Table) {
    const struct {
        const char* text;
        uint32_t flags;
        const char* unknown; // a part that must be logged as unknown, or null
    } cases[] = {
        {"", 0, nullptr},
        {"managed", FlagManaged, nullptr},
        {"nosave,,signable", FlagNoSave, nullptr},
        {",managed", 0, nullptr},
        {"hide,Hide", FlagHide, "Hide"},
        {"managed, hide", FlagManaged, " hide"},
        {"managed,hide,truefalse,writeonly,init,nosave,invert,undocumented,unused,rgb,signable",
         FlagManaged | FlagHide | FlagTrueFalse | FlagWriteOnly | FlagInit | FlagNoSave | FlagInvert |
             FlagUndocumented | FlagUnused | FlagRgb | FlagSignable,
         nullptr},
        {"auto=1,choice=list,min=-5,max=10,extra=-1,default=x",
         FlagAuto | FlagChoice | FlagMin | FlagMax | FlagExtra | FlagDefault, nullptr},
        {"Auto=1", 0, "Auto=1"},
        {"virtual", 0, "virtual"}, // the virtual bit comes only from the file's section
    };
    // A fresh LogCapture and item for each row keep one row's log lines and flags out of the next
    // row's checks.
    for (const auto& c : cases) {
        LogCapture log;
        RegistrationItem item;
        item.FlagsFromString(QString::fromLatin1(c.text));
        EXPECT_EQ(item.flags(), c.flags) << c.text;
        if (c.unknown) {
            // The unknown part is quoted exactly as written, leading space included, so this
            // message also checks that no trimming took place.
            EXPECT_TRUE(log.contains(QStringLiteral("FlagsFromString: unknown option: \"%1\"").arg(QLatin1String(c.unknown))))
                << c.text << " " << log.lines().join(QLatin1Char('|')).toStdString();
        } else {
            EXPECT_FALSE(log.contains(QStringLiteral("unknown option"))) << c.text;
        }
    }
}

// Option values are kept beside the flags. Auto and default keep everything after the first "=",
// so "default=x=y=z" stores "x=y=z". Min, max and extra are read as signed numbers, so "-5" and
// "-1" survive.
TEST(FlagsFromString, OptionValues) {
    RegistrationItem item;
    item.FlagsFromString(QStringLiteral("auto=a:b,choice=colors,min=-5,max=10,extra=-1,default=x=y=z"));
    EXPECT_EQ(item.autoValue(), QStringLiteral("a:b"));
    EXPECT_EQ(item.choiceListId(), QStringLiteral("colors"));
    EXPECT_EQ(item.minimum(), -5);
    EXPECT_EQ(item.maximum(), 10);
    EXPECT_EQ(item.extra(), -1);
    EXPECT_EQ(item.defaultValue(), QStringLiteral("x=y=z")); // everything after the first "="

    RegistrationItem letters;
    letters.FlagsFromString(QStringLiteral("min=abc,max=99999999999,extra=-99999999999"));
    // The flag bits are set even when the number after "=" cannot be read; only the stored number
    // falls back.
    EXPECT_TRUE(letters.hasFlags(FlagMin | FlagMax | FlagExtra));
    // No number, and a number beyond 32 bits, give 0: never a wrapped value.
    EXPECT_EQ(letters.minimum(), 0);
    EXPECT_EQ(letters.maximum(), 0);
    EXPECT_EQ(letters.extra(), 0);
}

// A second call replaces the whole flag word, so FlagDefault and FlagSignable from the first call
// drop out and only FlagHide is left. The default value stored by the first call stays readable.
TEST(FlagsFromString, ReplacesTheWordButKeepsEarlierValues) {
    RegistrationItem item;
    item.FlagsFromString(QStringLiteral("default=10,signable"));
    item.FlagsFromString(QStringLiteral("hide"));
    EXPECT_EQ(item.flags(), FlagHide);
    EXPECT_EQ(item.defaultValue(), QStringLiteral("10"));
    // hasFlags(0) holds for any item. With several bits, hasFlags needs all of them, so FlagHide |
    // FlagDefault fails once FlagDefault is gone.
    EXPECT_TRUE(item.hasFlags(0));
    EXPECT_FALSE(item.hasFlags(FlagHide | FlagDefault));
}

// Type 1 gives "s" and 2 gives "i". Any other number, here 0 and 7, also gives "s". The reverse
// look-up accepts only the exact lowercase single letters and returns TypeUnknown for anything
// else.
TEST(Tables, TypeLetters) {
    EXPECT_EQ(typeLetter(1), QStringLiteral("s"));
    EXPECT_EQ(typeLetter(2), QStringLiteral("i"));
    EXPECT_EQ(typeLetter(0), QStringLiteral("s"));
    EXPECT_EQ(typeLetter(7), QStringLiteral("s"));
    EXPECT_EQ(typeFromLetter(QStringLiteral("s")), TypeString);
    EXPECT_EQ(typeFromLetter(QStringLiteral("i")), TypeInteger);
    for (const char* bad : {"S", "I", "?", "", "x", "ss"})
        EXPECT_EQ(typeFromLetter(QString::fromLatin1(bad)), TypeUnknown) << bad;
}

// Indices 0 to 9 map to these names in this order, in both directions.
TEST(Tables, Interfaces) {
    const char* names[] = {"unk", "rdp", "rns", "adv", "sec", "she", "tra", "rpr", "pri", "vek"};
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(interfaceName(i), QString::fromLatin1(names[i]));
        EXPECT_EQ(interfaceFromName(QString::fromLatin1(names[i])), i);
        EXPECT_TRUE(isInterfaceName(QString::fromLatin1(names[i])));
    }
    // An unknown name such as "RDP" also yields 0, the same as "unk", so only isInterfaceName
    // tells a real match from a miss. Indices outside 0..9 give "unk".
    EXPECT_EQ(interfaceFromName(QStringLiteral("RDP")), 0);
    EXPECT_FALSE(isInterfaceName(QStringLiteral("RDP")));
    EXPECT_EQ(interfaceName(10), QStringLiteral("unk"));
    EXPECT_EQ(interfaceName(-1), QStringLiteral("unk"));
}

// The index text selects a row of a fixed 13-row table. Row 0 is 640x480 mode 1, row 5 is
// 1280x1024, and row 12 is -1x-1 with mode 2. An index above 12 or below 0 fails. Text that is not
// a number, including an overflowing one, reads as row 0 and succeeds.
TEST(Tables, ResolutionFromIndex) {
    const struct {
        const char* text;
        bool ok;
        int width, height, mode;
    } cases[] = {
        {"0", true, 640, 480, 1},       {"5", true, 1280, 1024, 1},  {"11", true, 1920, 1200, 1},
        {"12", true, -1, -1, 2},        {"13", false, 0, 0, 0},      {"-1", false, 0, 0, 0},
        {"abc", true, 640, 480, 1},     {"##not##set##", true, 640, 480, 1},
        // Too large to read is no number: row 0, never a row its low bits would wrap to.
        {"4294967296", true, 640, 480, 1}, {"4294967301", true, 640, 480, 1},
    };
    for (const auto& c : cases) {
        // The outputs start at zero and are compared only for rows that succeed, since failed
        // look-ups leave their values unspecified here.
        int w = 0, h = 0, m = 0;
        EXPECT_EQ(resolutionFromIndex(QString::fromLatin1(c.text), &w, &h, &m), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(w, c.width) << c.text;
            EXPECT_EQ(h, c.height) << c.text;
            EXPECT_EQ(m, c.mode) << c.text;
        }
    }
}

// resolutionIndex is the reverse look-up and writes the row number as text, so -1x-1 gives "12". A
// size not in the table, such as 1366x768, returns false. The loop requires every row to map back
// to its own number, which holds only while no two rows share a width and height.
TEST(Tables, ResolutionIndex) {
    QString index;
    EXPECT_TRUE(resolutionIndex(1280, 1024, &index));
    EXPECT_EQ(index, QStringLiteral("5"));
    EXPECT_TRUE(resolutionIndex(-1, -1, &index));
    EXPECT_EQ(index, QStringLiteral("12"));
    EXPECT_FALSE(resolutionIndex(1366, 768, &index));
    for (int i = 0; i < kResolutionCount; ++i) {
        const Resolution row = resolutionRow(i);
        ASSERT_TRUE(resolutionIndex(row.width, row.height, &index));
        EXPECT_EQ(index, QString::number(i));
    }
}

TEST(Tables, ConnectionFiles) {
    EXPECT_EQ(rdpExtension(), QStringLiteral("rdp"));
    // The path must end in the file name after a backslash and be longer than that suffix alone,
    // so a folder always precedes the name.
    EXPECT_TRUE(defaultRdpFilePath().endsWith(QStringLiteral("\\VEKDefault.rdp"))) << defaultRdpFilePath().toStdString();
    EXPECT_GT(defaultRdpFilePath().size(), QStringLiteral("\\VEKDefault.rdp").size());
}

// An item's identity is its name together with its interface. The same name under InterfaceAdv is
// a second item, while registering Server/Rdp again returns the existing item and changes its type
// to TypeInteger. findItem matches the name case-sensitively. findByName here returns the Rdp
// item, which was registered first.
TEST(Registry, ItemIdentityIsNameAndInterface) {
    Registry registry;
    RegistrationItem* rdp = registry.registerItem(QStringLiteral("Server"), InterfaceRdp, TypeString);
    RegistrationItem* adv = registry.registerItem(QStringLiteral("Server"), InterfaceAdv, TypeString);
    EXPECT_NE(rdp, adv);
    EXPECT_EQ(registry.itemCount(), 2);
    RegistrationItem* again = registry.registerItem(QStringLiteral("Server"), InterfaceRdp, TypeInteger);
    EXPECT_EQ(again, rdp);
    EXPECT_EQ(rdp->type(), TypeInteger);
    EXPECT_EQ(registry.itemCount(), 2);
    EXPECT_EQ(registry.findItem(QStringLiteral("Server"), InterfaceAdv), adv);
    EXPECT_EQ(registry.findItem(QStringLiteral("server"), InterfaceAdv), nullptr);
    EXPECT_EQ(registry.findByName(QStringLiteral("Server")), rdp);
}

// Without a file key, the value key is "_" + name + "_" + interface name. With one, it is the file
// key with its ends trimmed and inner space runs collapsed: "  full   address " becomes "full
// address". findByValueKey normalises the query the same way but still compares case-sensitively.
TEST(Registry, ValueKeys) {
    Registry registry;
    RegistrationItem* spaced = registry.registerItem(QStringLiteral("Spaced"), InterfaceRdp, TypeString);
    spaced->setFileKey(QStringLiteral("  full   address "));
    RegistrationItem* flags = registry.registerItem(QStringLiteral("PerformanceFlags"), InterfaceAdv, TypeInteger);
    EXPECT_EQ(spaced->valueKey(), QStringLiteral("full address"));
    EXPECT_EQ(flags->valueKey(), QStringLiteral("_PerformanceFlags_adv"));
    EXPECT_EQ(registry.findByValueKey(QStringLiteral("full address")), spaced);
    EXPECT_EQ(registry.findByValueKey(QStringLiteral("  full   address ")), spaced);
    EXPECT_EQ(registry.findByValueKey(QStringLiteral("_PerformanceFlags_adv")), flags);
    EXPECT_EQ(registry.findByValueKey(QStringLiteral("Full Address")), nullptr);
    // A file key wins over an earlier item's value key.
    RegistrationItem* exact = registry.registerItem(QStringLiteral("Exact"), InterfaceRdp, TypeString);
    exact->setFileKey(QStringLiteral("full address"));
    EXPECT_EQ(registry.findByValueKey(QStringLiteral("full address")), exact);
}

TEST(Registry, ChoicesCategoriesAndWalk) {
    Registry registry;
    RegistrationItem* a = registry.registerItem(QStringLiteral("A"), InterfaceRdp, TypeInteger);
    RegistrationItem* b = registry.registerItem(QStringLiteral("B"), InterfaceRdp, TypeInteger);
    // The choice= option sets the list id that findByChoiceList matches exactly; "List" finds
    // nothing.
    b->FlagsFromString(QStringLiteral("choice=list"));
    EXPECT_EQ(registry.findByChoiceList(QStringLiteral("list")), b);
    EXPECT_EQ(registry.findByChoiceList(QStringLiteral("List")), nullptr);
    b->addChoice(10, QStringLiteral("ten"));
    b->addChoice(20, QStringLiteral("twenty"));
    // A repeated number is appended rather than merged, so the count becomes 3, and
    // indexOfChoiceNumber(10) returns the first position, 0. A number not present gives -1.
    b->addChoice(10, QStringLiteral("ten again"));
    EXPECT_EQ(b->choiceCount(), 3);
    EXPECT_EQ(b->indexOfChoiceNumber(10), 0);
    EXPECT_EQ(b->indexOfChoiceNumber(20), 1);
    EXPECT_EQ(b->indexOfChoiceNumber(30), -1);
    EXPECT_EQ(b->choice(1)->text(), QStringLiteral("twenty"));
    EXPECT_FALSE(b->choice(1)->isAnonymous());

    // Adding a category name a second time returns the existing category. Category::addItem
    // ignores an item it already holds. findCategory is case-sensitive.
    Category* c1 = registry.addCategory(QStringLiteral("Display"));
    EXPECT_EQ(registry.addCategory(QStringLiteral("Display")), c1);
    EXPECT_EQ(registry.categoryCount(), 1);
    c1->addItem(a);
    c1->addItem(a);
    c1->addItem(b);
    EXPECT_EQ(c1->items.size(), 2);
    EXPECT_EQ(registry.findCategory(QStringLiteral("display")), nullptr);

    // Walk carries the visited names and a stop name through the void* context. The callback
    // returns false to halt the walk.
    struct Walk {
        QStringList seen;
        QString stopAt;
    } walk{{}, QStringLiteral("A")};
    auto visit = [](RegistrationItem* item, void* context) {
        Walk* w = static_cast<Walk*>(context);
        w->seen.append(item->name());
        return item->name() != w->stopAt;
    };
    // forEachItem returns false as soon as a callback stops it, after visiting only A. It returns
    // true when every item was visited, in registration order.
    EXPECT_FALSE(registry.forEachItem(visit, &walk));
    EXPECT_EQ(walk.seen, QStringList{QStringLiteral("A")});
    walk.seen.clear();
    walk.stopAt = QStringLiteral("none");
    EXPECT_TRUE(registry.forEachItem(visit, &walk));
    EXPECT_EQ(walk.seen, (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
}

// A boolean item registered twice keeps one anonymous choice: a second one would shift the
// positions the widget binding maps to choices.
TEST(Registry, TrueFalseKeepsOneAnonymousChoice) {
    RegistrationItem item;
    item.addAnonymousChoice();
    item.addAnonymousChoice();
    ASSERT_EQ(item.choiceCount(), 1);
    EXPECT_TRUE(item.choice(0)->isAnonymous());
    // The single anonymous choice has number 0 and the text "anonymous".
    EXPECT_EQ(item.choice(0)->number(), 0);
    EXPECT_EQ(item.choice(0)->text(), QStringLiteral("anonymous"));
}

TEST(Registry, NewItemDefaults) {
    RegistrationItem item;
    // A default-constructed item is named "unknown", has type 0, no flags and no choices, and an
    // empty file key, so its value key is the generated form.
    EXPECT_EQ(item.name(), QStringLiteral("unknown"));
    EXPECT_EQ(item.type(), 0);
    EXPECT_EQ(item.flags(), 0u);
    EXPECT_EQ(item.choiceCount(), 0);
    EXPECT_TRUE(item.fileKey().isEmpty());
}

} // namespace
