// Client log lines as they reach the debugger output (through the back end's seam) and the log
// file: exact prefix bytes, the category filter, the drop flag and the level words. Qt 5's QDebug
// quotes QStrings, writes 8-bit texts plainly and drops the blank after a line's last item.
#include "app/log/LogCategory.h"

#include <libcommon/DebugLog.h>

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDebug>
#include <QFile>
#include <QString>
#include <QStringList>

#include <string>
#include <windows.h>

namespace {

// Each line the debugger-output hook receives, in order. Tests clear it just before the lines they
// compare.
QStringList g_lines;

// Passed as the third member of DebugLogHooks. It turns the wide text into a QString so lines can
// be compared with QStringLiteral values.
void captureLine(const wchar_t* text) { g_lines.append(QString::fromWCharArray(text)); }

// Writes a REG_SZ value under kClientDebugKey in HKEY_LOCAL_MACHINE, creating the key if it is
// absent. Writing there with KEY_WRITE normally needs an elevated process. Because the ASSERTs sit
// in a void function, a failure only returns from this helper.
void setDebugValue(const wchar_t* name, const std::wstring& value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kClientDebugKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The byte count includes the terminating null: (size + 1) wide characters.
    ASSERT_EQ(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

// The back end set up again from the debugging key, its debugger lines captured, the client's
// handler installed with every category enabled.
void startCapturedLog() {
    // The reset comes first so that InitDebugLog reads the key as the test just wrote it, not
    // state left by an earlier test.
    ResetDebugLogForTests();
    InitDebugLog(kClientDebugKey, kClientModuleName, kDefaultLogFolder);
    // The hooks are static because their address is handed to SetDebugLogHooks and must stay valid
    // after this function returns.
    static const DebugLogHooks hooks = {nullptr, nullptr, captureLine};
    SetDebugLogHooks(&hooks);
    installDebugMessageHandler();
    // The filter starts with no names (see LinesBeforeTheFilterIsSetAreDropped), so "all" is
    // needed for any line to reach g_lines.
    setEnabledCategoryNames(QStringLiteral("all"));
    // Cleared last, so nothing written during setup is counted.
    g_lines.clear();
}

// The client's back end set to debugger output ("mode" "on"), lines captured by the seam.
class DebuggerOutput : public ::testing::Test {
protected:
    // Deleting the key first leaves "mode" as its only value. "on" is expected to give debugger
    // output with no log file, and the two ASSERTs check both.
    void SetUp() override {
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, kClientDebugKey);
        setDebugValue(L"mode", L"on");
        startCapturedLog();
        ASSERT_TRUE(IsLogOn());
        ASSERT_FALSE(IsFileLogOn());
    }
    // Removes the message handler before the hooks, so no late line reaches a hook that is gone.
    // The key is deleted so other tests start clean.
    void TearDown() override {
        qInstallMessageHandler(nullptr);
        SetDebugLogHooks(nullptr);
        ResetDebugLogForTests();
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, kClientDebugKey);
    }
};

// A debugger line is the level word, the category prefix, two blanks and the items. Unlike file
// lines, it has no time stamp.
TEST_F(DebuggerOutput, MainLineHasExactPrefixBytesAndNoTimeStamp) {
    qDebug() << LogMain << "nCode:" << 1;
    ASSERT_EQ(g_lines.size(), 1);
    // The prefix, two blanks, each item followed by a blank except the last (Qt 5 drops it).
    EXPECT_EQ(g_lines[0], QStringLiteral("Debug: (\"0x000a\",\"Main\")  nCode: 1\n"));
}

// Each case pairs a category with the prefix it must produce: the id as four lowercase hex digits
// with leading zeros, and the name in quotes.
TEST_F(DebuggerOutput, EveryCategoryWritesItsIdInFourLowercaseHexDigits) {
    const struct {
        const LogCategory& category;
        const char* prefix;
    } cases[] = {
        {LogActiveXEvent, "(\"0x0001\",\"ActiveX Event\")"},
        {LogShellJumpLists, "(\"0x0007\",\"Shell/JumpLists\")"},
        {LogMain, "(\"0x000a\",\"Main\")"},
        {LogAnonymousPipeServer, "(\"0x000b\",\"AnonymousPipe/Server\")"},
        {LogGovaConfig, "(\"0x000e\",\"GovaConfig\")"},
        {LogRemoteAppHost, "(\"0x0017\",\"RemoteAppHost\")"},
    };
    for (const auto& c : cases) {
        g_lines.clear();
        // A QString item is quoted by QDebug, hence the "text" in quotes in the expected line.
        qDebug() << c.category << QStringLiteral("text");
        ASSERT_EQ(g_lines.size(), 1) << c.prefix;
        EXPECT_EQ(g_lines[0], QStringLiteral("Debug: %1  \"text\"\n").arg(QLatin1String(c.prefix)));
    }
}

TEST_F(DebuggerOutput, TextItemsAreQuotedAndPlainTextsAreNot) {
    // One item of each kind: a const char* is printed plainly, a QString is quoted, and the int
    // and bool appear as QDebug prints them.
    qDebug() << LogDisplay << "plain" << QStringLiteral("quoted") << 7 << true;
    ASSERT_EQ(g_lines.size(), 1);
    EXPECT_EQ(g_lines[0], QStringLiteral("Debug: (\"0x0012\",\"Display\")  plain \"quoted\" 7 true\n"));
}

TEST_F(DebuggerOutput, LevelWords) {
    qDebug() << LogMain << "d";
    qWarning() << LogMain << "w";
    qCritical() << LogMain << "c";
    // Fatal and any other type are fed to the handler directly (Qt ends the process on a fatal).
    const QMessageLogContext context;
    debugMessageHandler(QtFatalMsg, context, QStringLiteral("f"));
    debugMessageHandler(QtInfoMsg, context, QStringLiteral("i"));
    // QtInfoMsg has no word of its own and is expected as "Unknown".
    const QStringList expected = {
        QStringLiteral("Debug: (\"0x000a\",\"Main\")  d\n"),
        QStringLiteral("Warning: (\"0x000a\",\"Main\")  w\n"),
        QStringLiteral("Critical: (\"0x000a\",\"Main\")  c\n"),
        QStringLiteral("Fatal: f\n"),
        QStringLiteral("Unknown: i\n"),
    };
    EXPECT_EQ(g_lines, expected);
}

TEST_F(DebuggerOutput, MainAndDisplayEnabledWithoutRegardToCase) {
    // Names are separated by ';' and matched without regard to case, so "main" enables Main.
    setEnabledCategoryNames(QStringLiteral("main;Display"));
    EXPECT_TRUE(isCategoryEnabled(LogMain.id(), LogMain.name()));
    EXPECT_TRUE(isCategoryEnabled(LogDisplay.id(), LogDisplay.name()));
    EXPECT_FALSE(isCategoryEnabled(LogWindowing.id(), LogWindowing.name()));
    EXPECT_FALSE(isCategoryEnabled(LogGovaConfig.id(), LogGovaConfig.name()));
    g_lines.clear();
    // Dropped and kept lines alternate, showing that the filter decides each line by its own
    // category.
    qDebug() << LogWindowing << "hidden";
    qDebug() << LogMain << "main";
    qDebug() << LogDisplay << "display";
    qDebug() << LogWindowing << "hidden again";
    const QStringList expected = {
        QStringLiteral("Debug: (\"0x000a\",\"Main\")  main\n"),
        QStringLiteral("Debug: (\"0x0012\",\"Display\")  display\n"),
    };
    EXPECT_EQ(g_lines, expected);
}

TEST_F(DebuggerOutput, EmptyPartsLeaveNothingEnabled) {
    // Each of these strings splits into empty names only, which enable nothing. Both the debug and
    // the warning line are dropped.
    for (const char* names : {";;", "", ";"}) {
        setEnabledCategoryNames(QString::fromLatin1(names));
        g_lines.clear();
        qDebug() << LogMain << "dropped";
        qWarning() << LogDisplay << "dropped";
        EXPECT_TRUE(g_lines.isEmpty()) << names << ": " << g_lines.join(QString()).toStdString();
        EXPECT_FALSE(isCategoryEnabled(LogMain.id(), LogMain.name())) << names;
    }
    // "all" inside a list, in any case, enables everything.
    setEnabledCategoryNames(QStringLiteral("Windowing;ALL"));
    EXPECT_TRUE(isCategoryEnabled(LogTaskbar.id(), LogTaskbar.name()));
}

// A line with no category takes the verdict of the last category tested. After a dropped Windowing
// line the warning is dropped too. After Main it is kept, with no prefix.
TEST_F(DebuggerOutput, LineWithoutCategoryFollowsTheLastCategoryTest) {
    setEnabledCategoryNames(QStringLiteral("Main"));
    g_lines.clear();
    qDebug() << LogWindowing << "dropped";
    qWarning() << "after a dropped line";
    EXPECT_TRUE(g_lines.isEmpty());
    qDebug() << LogMain << "kept";
    qWarning() << "after an enabled line";
    const QStringList expected = {
        QStringLiteral("Debug: (\"0x000a\",\"Main\")  kept\n"),
        QStringLiteral("Warning: after an enabled line\n"),
    };
    EXPECT_EQ(g_lines, expected);
}

TEST_F(DebuggerOutput, LinesBeforeTheFilterIsSetAreDropped) {
    // The filter's state at start: no names.
    setEnabledCategoryNames(QString());
    g_lines.clear();
    qDebug() << LogMain << "too early";
    EXPECT_TRUE(g_lines.isEmpty());
    setEnabledCategoryNames(QStringLiteral("all"));
    qDebug() << LogMain << "in time";
    EXPECT_EQ(g_lines.size(), 1);
}

// No "mode" value is written, so IsLogOn is false and the hook gets nothing. With no fixture, the
// handler and hooks are removed inline, before the check.
TEST(LogOff, NothingIsWrittenWhenLoggingIsOff) {
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kClientDebugKey);
    startCapturedLog();
    ASSERT_FALSE(IsLogOn());
    qDebug() << LogMain << "nowhere";
    qInstallMessageHandler(nullptr);
    SetDebugLogHooks(nullptr);
    EXPECT_TRUE(g_lines.isEmpty());
    ResetDebugLogForTests();
}

// "mode" "file" with "logfolder" sends lines to a file in a folder made unique by the tick count.
TEST(LogFile, LinesCarryTimeStampLevelWordAndUtf8) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring folder = std::wstring(temp) + L"vekclient-log-" + std::to_wstring(GetTickCount());
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kClientDebugKey);
    setDebugValue(L"mode", L"file");
    setDebugValue(L"logfolder", folder);
    ResetDebugLogForTests();
    // InitDebugLog runs after both values are written, so it picks up the folder.
    InitDebugLog(kClientDebugKey, kClientModuleName, kDefaultLogFolder);
    ASSERT_TRUE(IsFileLogOn());
    installDebugMessageHandler();
    setEnabledCategoryNames(QStringLiteral("all"));
    qDebug() << LogMain << "nCode:" << 1;
    qWarning() << LogOS << QString::fromUtf8("Gr\xC3\xBC\xC3\x9F\x65 \xE2\x82\xAC");
    qInstallMessageHandler(nullptr);
    // The file must be closed here so it can be read back whole.
    ResetDebugLogForTests(); // closes the file
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kClientDebugKey);

    WIN32_FIND_DATAW data;
    // Only the VEKRDC_ prefix and .log extension are fixed, so the name is found with a wildcard.
    HANDLE find = FindFirstFileW((folder + L"\\VEKRDC_*.log").c_str(), &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    FindClose(find);
    QFile file(QString::fromStdWString(folder + L"\\" + data.cFileName));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const std::string text = file.readAll().toStdString();
    // Text mode turns each line break into CR LF.
    std::string lines;
    // Dropping each CR turns the text-mode line breaks back into LF only, so the lines compare
    // with the strings below.
    for (char c : text)
        if (c != '\r')
            lines += c;
    const std::string first = "Debug: (\"0x000a\",\"Main\")  nCode: 1\n";
    const std::string second = "Warning: (\"0x0014\",\"OS\")  \"Gr\xC3\xBC\xC3\x9F\x65 \xE2\x82\xAC\"\n";
    // Each line is a 13-character stamp plus its text, so this total holds only when exactly these
    // two lines were written.
    ASSERT_EQ(lines.size(), 13 + first.size() + 13 + second.size()) << lines;
    // "HH:MM:SS.mmm " before each line.
    for (size_t at : {size_t(0), 13 + first.size()}) {
        // Only the stamp's shape is checked, since the time itself varies: digits in the hour, ':'
        // at 2 and 5, '.' at 8 and a blank at 12.
        const std::string stamp = lines.substr(at, 13);
        EXPECT_TRUE(isdigit(stamp[0]) && isdigit(stamp[1]) && stamp[2] == ':' && stamp[5] == ':' &&
                    stamp[8] == '.' && stamp[12] == ' ')
            << stamp;
    }
    EXPECT_EQ(lines.substr(13, first.size()), first);
    // The second line runs to the end of the file. Its QString item is quoted and its non-ASCII
    // text appears as the same UTF-8 bytes given to fromUtf8.
    EXPECT_EQ(lines.substr(13 + first.size() + 13), second);
}

} // namespace
