// The description-file loader: line kinds, field rules, rejected lines, categories and choices.
#include "LogCapture.h"

#include "app/settings/Registry.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using namespace GovaConfig;

namespace {

// Each load writes a new numbered file, so earlier files are never overwritten. All loads feed the
// same Registry, so items add up across calls within one test.
class Loader : public ::testing::Test {
protected:
    // Writes the text as a file and loads it.
    bool load(const QByteArray& text) {
        const QString path = m_dir.filePath(QStringLiteral("settings%1.dat").arg(m_count++));
        QFile file(path);
        // EXPECT is used here because gtest ASSERT macros only compile in functions returning
        // void.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        file.close();
        return m_registry.loadRegistry(path);
    }
    // Looks up by item name and yields null when nothing is registered under it.
    RegistrationItem* item(const char* name) { return m_registry.findByName(QString::fromLatin1(name)); }

    QTemporaryDir m_dir;
    int m_count = 0;
    Registry m_registry;
    LogCapture m_log;
};

// A missing file fails. An empty file loads, but with no items or categories.
TEST_F(Loader, MissingAndEmptyFiles) {
    EXPECT_FALSE(m_registry.loadRegistry(m_dir.filePath(QStringLiteral("missing.dat"))));
    EXPECT_EQ(m_registry.itemCount(), 0);
    EXPECT_TRUE(load(""));
    EXPECT_EQ(m_registry.itemCount(), 0);
    EXPECT_EQ(m_registry.categoryCount(), 0);
}

// Everything after the sixth colon is the description, colons included, and the CR of CRLF is
// dropped. "managed,default=a" sets two flags and the default "a". A line ending after the
// protocol gives flags 0 and an empty description.
TEST_F(Loader, OrdinaryLineFields) {
    ASSERT_TRUE(load("Server:full address:s:rdp:1:managed,default=a:b:Computer: with colons\r\n"
                     "Short:short key:i:adv:3\n"));
    RegistrationItem* server = item("Server");
    ASSERT_TRUE(server);
    EXPECT_EQ(server->fileKey(), QStringLiteral("full address"));
    EXPECT_EQ(server->type(), TypeString);
    EXPECT_EQ(server->interfaceIndex(), InterfaceRdp);
    EXPECT_EQ(server->protocol(), 1);
    EXPECT_EQ(server->flags(), FlagManaged | FlagDefault);
    EXPECT_EQ(server->defaultValue(), QStringLiteral("a"));
    EXPECT_EQ(server->description(), QStringLiteral("b:Computer: with colons"));
    RegistrationItem* shortLine = item("Short");
    ASSERT_TRUE(shortLine);
    EXPECT_EQ(shortLine->flags(), 0u);
    EXPECT_TRUE(shortLine->description().isEmpty());
    EXPECT_EQ(shortLine->protocol(), 3);
}

// Each rejected line is logged with its reason and the whole line, and adds no item. Type and
// interface match case-sensitively, and protocol must be a number from 1 to 8. 4294967297 is
// 2^32+1, so a 32-bit wrap would make it 1. "#" starts a comment only in the first column.
TEST_F(Loader, RejectedLinesAreLoggedAndSkipped) {
    const struct {
        const char* line;
        const char* log;
    } cases[] = {
        {":k:s:rdp:1::", "ignoring empty key:"},
        {"n1:k:x:rdp:1::", "ignoring unknown type:"},
        {"n2:k:S:rdp:1::", "ignoring unknown type:"},
        {"n3:k:s:unk:1::", "ignoring unknown interface:"},
        {"n4:k:s:RDP:1::", "ignoring unknown interface:"},
        {"n5:k:s:rdp:0::", "ignoring unknown protocol:"},
        {"n6:k:s:rdp:9::", "ignoring unknown protocol:"},
        {"n7:k:s:rdp:abc::", "ignoring unknown protocol:"},
        {"n8:k:s:rdp:4294967297::", "ignoring unknown protocol:"}, // would wrap to 1
        {"  # not a comment:k:s:rdp:1::", nullptr},                  // blanks before "#": an item line
        {"  # not a comment", "ignoring unknown type:"},
        {" :Virtuals", "ignoring unknown type:"}, // section lines are not trimmed
    };
    // Every case is loaded as its own file into the same registry, so each count is compared with
    // the count before it.
    for (const auto& c : cases) {
        m_log.clear();
        const int before = m_registry.itemCount();
        ASSERT_TRUE(load(QByteArray(c.line) + "\n"));
        if (c.log) {
            EXPECT_EQ(m_registry.itemCount(), before) << c.line;
            EXPECT_TRUE(m_log.contains(QString::fromLatin1(c.log))) << c.line;
            EXPECT_TRUE(m_log.contains(QString::fromLatin1(c.line))) << c.line; // the whole line
            // Protocol rejections also log a second label, matched exactly as the loader spells
            // it.
            if (QByteArray(c.log).contains("protocol"))
                EXPECT_TRUE(m_log.contains(QStringLiteral("protcol version:"))) << c.line;
        } else {
            EXPECT_EQ(m_registry.itemCount(), before + 1) << c.line;
        }
    }
}

// A "#" line is skipped even when it has colons. Empty and whitespace-only lines are skipped
// without an "ignoring" message.
TEST_F(Loader, CommentsAndBlankLines) {
    ASSERT_TRUE(load("# a comment:k:s:rdp:1::\n\n   \t\nA:a:s:rdp:1::\n"));
    EXPECT_EQ(m_registry.itemCount(), 1);
    EXPECT_TRUE(m_log.lines().filter(QStringLiteral("ignoring")).isEmpty());
}

// After ":Virtuals", lines have no interface field: name:key:type:protocol:flags:description.
// Protocol 0 is accepted, and 9 or -1 is rejected. Items get InterfaceUnk and FlagVirtual, and
// rejections carry a "virtuals: " prefix. A bad line does not end the section, so Later still
// loads, and Ordinary, loaded before it, stays non-virtual.
TEST_F(Loader, VirtualItems) {
    ASSERT_TRUE(load("Ordinary:o:i:adv:1::\n"
                     ":Virtuals\n"
                     "Zero:zero key:i:0:truefalse:desc: more\n"
                     "Eight:eight:s:8::\n"
                     "Nine:nine:s:9::\n"
                     "Negative:neg:s:-1::\n"
                     "Typeless:t:q:1::\n"
                     ":e:s:1::\n"
                     "Later:later:s:1::\n"));
    RegistrationItem* zero = item("Zero");
    ASSERT_TRUE(zero);
    EXPECT_EQ(zero->interfaceIndex(), InterfaceUnk);
    EXPECT_EQ(zero->protocol(), 0);
    EXPECT_EQ(zero->flags(), FlagTrueFalse | FlagVirtual);
    EXPECT_EQ(zero->fileKey(), QStringLiteral("zero key"));
    EXPECT_EQ(zero->description(), QStringLiteral("desc: more"));
    EXPECT_TRUE(item("Eight"));
    EXPECT_TRUE(item("Later"));
    EXPECT_FALSE(item("Nine"));
    EXPECT_FALSE(item("Negative"));
    EXPECT_FALSE(item("Typeless"));
    EXPECT_TRUE(m_log.contains(QStringLiteral("virtuals: ignoring unknown protocol:")));
    EXPECT_TRUE(m_log.contains(QStringLiteral("virtuals: ignoring unknown type:")));
    EXPECT_TRUE(m_log.contains(QStringLiteral("virtuals: ignoring empty key:")));
    EXPECT_FALSE(item("Ordinary")->hasFlags(FlagVirtual));
}

// Name plus interface identifies an item, so the adv line makes a second item. The repeat on rdp
// replaces flags, file key and description but keeps the first default "10". truefalse given twice
// still yields a single anonymous choice.
TEST_F(Loader, RepeatedRegistrationReplacesFlagsKeepsValuesAndOneAnonymousChoice) {
    ASSERT_TRUE(load("B:b:i:rdp:1:truefalse,default=10:first\n"
                     "B:b2:i:rdp:2:truefalse,hide:second\n"
                     "B:b:s:adv:1::other interface\n"));
    EXPECT_EQ(m_registry.itemCount(), 2);
    RegistrationItem* b = m_registry.findItem(QStringLiteral("B"), InterfaceRdp);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->flags(), FlagTrueFalse | FlagHide);
    EXPECT_EQ(b->defaultValue(), QStringLiteral("10"));
    EXPECT_EQ(b->fileKey(), QStringLiteral("b2"));
    EXPECT_EQ(b->description(), QStringLiteral("second"));
    ASSERT_EQ(b->choiceCount(), 1);
    EXPECT_TRUE(b->choice(0)->isAnonymous());
}

// The whole rest of a ":Category:" line is the name, colons included. A repeated item is listed
// once, and "__none__" creates no category. Virtual items join the open category. Naming Display
// again appends W to the existing category rather than adding a third. Free comes before any
// category and joins none.
TEST_F(Loader, Categories) {
    ASSERT_TRUE(load("Free:f:s:rdp:1::\n"
                     ":Category:Display:Colors\n"
                     "A:a:s:rdp:1::\n"
                     "A:a:s:rdp:1::\n"
                     ":Category:__none__\n"
                     "None:n:s:rdp:1::\n"
                     ":Category:Other\n"
                     ":Virtuals\n"
                     "V:v:s:1::\n"
                     ":Category:Display:Colors\n"
                     "W:w:s:1::\n"));
    ASSERT_EQ(m_registry.categoryCount(), 2);
    Category* display = m_registry.category(0);
    EXPECT_EQ(display->name, QStringLiteral("Display:Colors"));
    ASSERT_EQ(display->items.size(), 2);
    EXPECT_EQ(display->items[0], item("A"));
    EXPECT_EQ(display->items[1], item("W"));
    Category* other = m_registry.findCategory(QStringLiteral("Other"));
    ASSERT_TRUE(other);
    EXPECT_EQ(other->items, QList<RegistrationItem*>{item("V")});
    EXPECT_FALSE(m_registry.findCategory(QStringLiteral("__none__")));
}

// "choice=name" links an item to a list defined after ":Choices". A bare line opens a list, and
// ":number:text" adds to the open list. Lines before any list are dropped, and "unused" gets
// nothing. Only the first item naming "shared" gets its choices. A non-numeric number reads as 0.
// truefalse puts an anonymous choice before "on". ":Category:" lines still take effect here.
TEST_F(Loader, Choices) {
    ASSERT_TRUE(load("First:f:i:rdp:1:choice=shared\n"
                     "Second:s:i:rdp:1:choice=shared\n"
                     "Bool:b:i:rdp:1:truefalse,choice=bools\n"
                     ":Choices\n"
                     ":1:before any list\n"
                     "unused\n"
                     ":7:ignored\n"
                     "shared\n"
                     ":3:text: with colon\n"
                     ":abc:letters\n"
                     ":4294967296:too large\n"
                     "bools\n"
                     ":1:on\n"
                     ":Virtuals\n"
                     "Late:late:s:1::\n"
                     "Also:also:s:rdp:1::\n"
                     ":Category:InChoices\n"));
    RegistrationItem* first = item("First");
    ASSERT_EQ(first->choiceCount(), 3);
    EXPECT_EQ(first->choice(0)->number(), 3);
    EXPECT_EQ(first->choice(0)->text(), QStringLiteral("text: with colon"));
    EXPECT_EQ(first->choice(1)->number(), 0);
    EXPECT_EQ(first->choice(1)->text(), QStringLiteral("letters"));
    EXPECT_EQ(first->choice(2)->number(), 0); // beyond 32 bits: no number, never wrapped
    EXPECT_EQ(item("Second")->choiceCount(), 0);
    RegistrationItem* boolean = item("Bool");
    ASSERT_EQ(boolean->choiceCount(), 2);
    EXPECT_TRUE(boolean->choice(0)->isAnonymous());
    EXPECT_EQ(boolean->choice(1)->text(), QStringLiteral("on"));
    // Lines after ":Choices" stay choice-list lines, even after ":Virtuals".
    EXPECT_FALSE(item("Late"));
    EXPECT_FALSE(item("Also"));
    EXPECT_TRUE(m_registry.findCategory(QStringLiteral("InChoices")));
}

// FF FE selects UTF-16LE. The code units are copied in host byte order, which matches that mark on
// little-endian machines. Each unit is two bytes.
TEST_F(Loader, ByteOrderMarkSelectsUnicode) {
    // UTF-16LE with a byte-order mark: a description with a character outside the code page.
    QByteArray text("\xFF\xFE", 2);
    const QString line = QStringLiteral("U:u:s:rdp:1::Gr\u00FC\u00DFe \u20AC\r\n");
    text.append(reinterpret_cast<const char*>(line.utf16()), line.size() * 2);
    ASSERT_TRUE(load(text));
    ASSERT_TRUE(item("U"));
    EXPECT_EQ(item("U")->description(), QStringLiteral("Gr\u00FC\u00DFe \u20AC"));
}

} // namespace
