// Number texts of the settings model: one rule (the whole text is a 32-bit decimal integer, else
// it reads as 0) and every reader of the model that turns a text into a number following it.
#include "LogCapture.h"

#include "app/settings/NumberText.h"
#include "app/settings/Registry.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using namespace GovaConfig;

namespace {

struct NumberCase {
    const char* text; // UTF-8
    int32_t value;
};

const NumberCase kNumbers[] = {
    {"0", 0},
    {"3", 3},
    {"12", 12},
    {"007", 7},
    {"+2", 2},
    {"-1", -1},
    {"-0", 0},
    {" 5 ", 5},
    {"\t8\t", 8},
    {"2147483647", 2147483647},
    {"-2147483648", INT32_MIN},
    {"000000000000000000000000004", 4},
    // No number: leading digits followed by anything else are not read as the digits.
    {"12x", 0},
    {"3a", 0},
    {"5x", 0},
    {"1 2", 0},
    {"1.5", 0},
    {"1e3", 0},
    {"8-", 0},
    {"x3", 0},
    {"- 5", 0},
    {"+-5", 0},
    {"--5", 0},
    {"", 0},
    {" ", 0},
    {"-", 0},
    {"+", 0},
    {"##not##set##", 0},
    // Decimal only.
    {"0x3", 0},
    {"ff", 0},
    {"\xef\xbc\x93", 0}, // a full-width digit three
    // Too large to read is no number: not the nearest end of a range, not the low 32 bits.
    {"2147483648", 0},
    {"-2147483649", 0},
    {"4294967299", 0}, // low bits 3
    {"4294967306", 0}, // low bits 10
    {"99999999999999999999999", 0},
};

QString text(const NumberCase& c) { return QString::fromUtf8(c.text); }

TEST(NumberText, WholeTextOrZero) {
    for (const NumberCase& c : kNumbers)
        EXPECT_EQ(decimalOrZero(text(c)), c.value) << "\"" << c.text << "\"";
}

TEST(NumberText, OptionValues) {
    for (const NumberCase& c : kNumbers) {
        RegistrationItem item;
        item.FlagsFromString(QStringLiteral("min=%1,max=%1,extra=%1").arg(text(c)));
        EXPECT_TRUE(item.hasFlags(FlagMin | FlagMax | FlagExtra)) << c.text;
        EXPECT_EQ(item.minimum(), c.value) << "\"" << c.text << "\"";
        EXPECT_EQ(item.maximum(), c.value) << "\"" << c.text << "\"";
        EXPECT_EQ(item.extra(), c.value) << "\"" << c.text << "\"";
    }
}

TEST(NumberText, ResolutionIndex) {
    for (const NumberCase& c : kNumbers) {
        int w = 0, h = 0, m = 0;
        const bool inTable = c.value >= 0 && c.value <= 12;
        EXPECT_EQ(resolutionFromIndex(text(c), &w, &h, &m), inTable) << "\"" << c.text << "\"";
        if (!inTable)
            continue;
        int rowWidth = 0, rowHeight = 0, rowMode = 0;
        ASSERT_TRUE(resolutionFromIndex(QString::number(c.value), &rowWidth, &rowHeight, &rowMode));
        EXPECT_EQ(w, rowWidth) << "\"" << c.text << "\"";
        EXPECT_EQ(h, rowHeight) << "\"" << c.text << "\"";
    }
}

// Protocol versions of both line kinds and choice numbers, read from one description file.
TEST(NumberText, DescriptionFileFields) {
    QTemporaryDir dir;
    QByteArray file;
    const int count = static_cast<int>(sizeof kNumbers / sizeof kNumbers[0]);
    // Each text as an ordinary item's protocol version, as a virtual item's, and as the number of
    // a choice of a list that a valid item carries.
    for (int i = 0; i < count; ++i) {
        const QByteArray n = QByteArray::number(i);
        file += "Ordinary" + n + ":o" + n + ":i:rdp:" + kNumbers[i].text + "::\n";
        file += "Carrier" + n + ":c" + n + ":i:rdp:1:choice=list" + n + ":\n";
    }
    file += ":Virtuals\n";
    for (int i = 0; i < count; ++i)
        file += "Virtual" + QByteArray::number(i) + ":v" + QByteArray::number(i) + ":i:" + kNumbers[i].text + "::\n";
    file += ":Choices\n";
    for (int i = 0; i < count; ++i)
        file += "list" + QByteArray::number(i) + "\n:" + kNumbers[i].text + ":choice\n";
    const QString path = dir.filePath(QStringLiteral("numbers.dat"));
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(file);
    out.close();

    LogCapture log;
    Registry registry;
    ASSERT_TRUE(registry.loadRegistry(path));
    for (int i = 0; i < count; ++i) {
        const NumberCase& c = kNumbers[i];
        const RegistrationItem* ordinary = registry.findByName(QStringLiteral("Ordinary%1").arg(i));
        const bool ordinaryValid = c.value >= 1 && c.value <= 8;
        EXPECT_EQ(ordinary != nullptr, ordinaryValid) << "ordinary protocol \"" << c.text << "\"";
        if (ordinary)
            EXPECT_EQ(ordinary->protocol(), c.value) << "\"" << c.text << "\"";
        const RegistrationItem* carrier = registry.findByName(QStringLiteral("Carrier%1").arg(i));
        ASSERT_TRUE(carrier);
        ASSERT_EQ(carrier->choiceCount(), 1) << "\"" << c.text << "\"";
        EXPECT_EQ(carrier->choice(0)->number(), c.value) << "choice \"" << c.text << "\"";
        // Versions are compared as unsigned numbers: a negative one fails like one above 8.
        const RegistrationItem* virtualItem = registry.findByName(QStringLiteral("Virtual%1").arg(i));
        const bool virtualValid = static_cast<uint32_t>(c.value) <= 8;
        EXPECT_EQ(virtualItem != nullptr, virtualValid) << "virtual protocol \"" << c.text << "\"";
        if (virtualItem)
            EXPECT_EQ(virtualItem->protocol(), c.value) << "\"" << c.text << "\"";
    }
}

} // namespace
