// The protected store: MyCrypt in both forms, the store's flags through protection and use, the
// APCData text, and reading it from standard input in one process.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QRegularExpression>
#include <thread>
#include <vector>
#include <windows.h>

#include "CredentialsTestSupport.h"
#include "app/credentials/AnonymousPipeClient.h"
#include "app/credentials/ApcData.h"
#include "app/credentials/CredentialStore.h"
#include "app/credentials/MyCrypt.h"
#include "app/credentials/SecretText.h"

namespace {

QString plainOf(const wchar_t* buffer) { return QString::fromWCharArray(buffer); }

QString base64Of(const QByteArray& bytes) { return QString::fromLatin1(bytes.toBase64()); }

// Returns the UTF-16 bytes of the text plus its terminating NUL. For example, "hello" gives (5 +
// 1) * 2 = 12 bytes, which the memory-form test then sees rounded up to 16.
QByteArray utf16z(const QString& text)
{
    // QString::utf16() is NUL-terminated, so reading size() + 1 code units picks up the terminator
    // without running past the buffer.
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), (text.size() + 1) * 2);
}

} // namespace

TEST(CredentialsStore, SecretTextTakesUtf16BytesUpToTheFirstNul)
{
    struct Row {
        QByteArray bytes;
        QString text;
    };
    // The second row stops at the NUL pair after "ab". The third drops the lone trailing byte
    // because it is not a whole UTF-16 unit. Empty input gives empty text.
    const Row rows[] = {
        {QByteArray("a\0b\0c\0", 6), "abc"},
        {QByteArray("a\0b\0\0\0c\0", 8), "ab"},
        {QByteArray("a\0b\0c", 5), "ab"},
        {QByteArray(), ""},
    };
    for (const Row& row : rows) {
        SecretText secret;
        secret.assignUtf16Bytes(row.bytes.constData(), row.bytes.size());
        // length() is checked apart from c_str(), so characters counted past an embedded
        // terminator would still show up as a mismatch.
        EXPECT_EQ(QString::fromWCharArray(secret.c_str()), row.text);
        EXPECT_EQ(secret.length(), static_cast<size_t>(row.text.size()));
    }
    // After the move the source must report empty. After clear(), c_str() must still give a valid
    // empty string rather than a null pointer, which EXPECT_STREQ would reject.
    SecretText moved(L"xyz", 3);
    SecretText target(std::move(moved));
    EXPECT_EQ(QString::fromWCharArray(target.c_str()), "xyz");
    EXPECT_TRUE(moved.isEmpty());
    target.clear();
    EXPECT_TRUE(target.isEmpty());
    EXPECT_STREQ(target.c_str(), L"");
}

TEST(CredentialsStore, PasswordBstrIsWipedBeforeItIsFreed)
{
    BSTR text = SysAllocString(L"bstr-secret");
    ASSERT_NE(text, nullptr);
    // wipeBstr zeroes the 11 characters of "bstr-secret" in place but keeps the length prefix.
    // wipeAndFreeBstr also frees the string and nulls the caller's pointer, so calling it again,
    // or wiping a null BSTR, must do nothing.
    wipeBstr(text);
    EXPECT_EQ(SysStringLen(text), 11u) << "the length stays, the characters go";
    EXPECT_TRUE(allZero(text, SysStringByteLen(text)));
    wipeAndFreeBstr(text);
    EXPECT_EQ(text, nullptr);
    wipeAndFreeBstr(text); // nothing to do
    wipeBstr(nullptr);
}

TEST(CredentialsStore, MemoryFormProtectsWholeBlocksAndIsUsedUpOnce)
{
    // Under xorProtector, MyCrypt holds whole blocks. Here 12 plaintext bytes are held as 16, and
    // the four padding bytes must read back as zeros after unprotect.
    ScopedProtector protector(xorProtector());
    LogCapture log;
    MyCrypt secret;
    const QByteArray plain = utf16z("hello");
    ASSERT_TRUE(secret.protect(plain.constData(), plain.size()));
    const QByteArray held = QByteArray::fromBase64(secret.toString().toLatin1());
    EXPECT_EQ(held.size(), 16) << "12 bytes round up to one block";
    EXPECT_NE(held.left(plain.size()), plain) << "the held bytes are the protected ones";
    // A second protect while data is held is refused and logged instead of overwriting the held
    // secret.
    EXPECT_FALSE(secret.protect(plain.constData(), plain.size()));
    EXPECT_TRUE(log.contains("Can't crypt.. have data"));

    BYTE small[8];
    // A buffer smaller than the 16 held bytes is refused without consuming the secret, so the
    // caller can retry with a larger buffer.
    EXPECT_FALSE(secret.unprotect(small, sizeof(small)));
    EXPECT_TRUE(log.contains("DeCrypt - insufficient buffer size"));
    EXPECT_TRUE(secret.holds()) << "a refused unprotect keeps the secret";

    BYTE out[520] = {};
    DWORD written = 0;
    // A successful unprotect reports the padded size, 16 rather than 12, and then drops the
    // secret. The later call at the end fails with "no data".
    ASSERT_TRUE(secret.unprotect(out, sizeof(out), &written));
    EXPECT_EQ(written, 16u);
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(out), plain.size()), plain);
    EXPECT_TRUE(allZero(out + plain.size(), 16 - plain.size()));
    EXPECT_FALSE(secret.holds());
    EXPECT_TRUE(secret.toString().isEmpty());
    EXPECT_FALSE(secret.unprotect(out, sizeof(out)));
    EXPECT_TRUE(log.contains("Can't DeCrypt.. no data"));
}

TEST(CredentialsStore, DataFormRoundTripsThroughCryptProtectData)
{
    // With noMemoryProtection, MyCrypt uses CryptProtectData. Its output carries no block padding,
    // so written equals the plaintext size exactly.
    ScopedProtector protector(noMemoryProtection());
    LogCapture log;
    MyCrypt secret;
    const QByteArray plain = utf16z("data-form secret");
    ASSERT_TRUE(secret.protect(plain.constData(), plain.size()));
    const QByteArray held = QByteArray::fromBase64(secret.toString().toLatin1());
    EXPECT_FALSE(held.contains(plain)) << "CryptProtectData hides the text";
    BYTE small[8];
    EXPECT_FALSE(secret.unprotect(small, sizeof(small)));
    EXPECT_TRUE(log.contains("DeCryptBlob - insufficient buffer size"));

    // Through its text, as in the hand-over.
    MyCrypt copy;
    // The copy is rebuilt from toString() text alone and unprotects in a separate object. Like the
    // memory form, it is used up after one unprotect.
    ASSERT_TRUE(copy.setString(secret.toString()));
    BYTE out[520] = {};
    DWORD written = 0;
    ASSERT_TRUE(copy.unprotect(out, sizeof(out), &written));
    EXPECT_EQ(written, static_cast<DWORD>(plain.size()));
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(out), plain.size()), plain);
    EXPECT_FALSE(copy.unprotect(out, sizeof(out)));
    EXPECT_TRUE(log.contains("Can't DeCryptBlob.. no data"));
}

TEST(CredentialsStore, SetStringRefusesWhatCannotBeProtectedBytes)
{
    ScopedProtector protector(xorProtector());
    struct Row {
        const char* name;
        QString text;
    };
    // Every row must be refused and leave nothing held. The "broken padding" row has a lone '='
    // after a complete group. 15 bytes is not a whole 16-byte block. A non-ASCII character cannot
    // be Base64. By contrast, 32 bytes (two whole blocks) is accepted.
    const Row rows[] = {
        {"empty", ""},
        {"not Base64", "@@@@"},
        {"broken padding", "QUJD="},
        {"not whole blocks", base64Of(QByteArray(15, 'x'))},
        {"outside ASCII", QString::fromUtf8("QUJD\xc3\xa9")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MyCrypt secret;
        EXPECT_FALSE(secret.setString(row.text));
        EXPECT_FALSE(secret.holds());
    }
    MyCrypt good;
    EXPECT_TRUE(good.setString(base64Of(QByteArray(32, 'x'))));
    EXPECT_TRUE(good.holds());
}

// The state of the store along one secret's life, for each form and the lengths at the edge of
// the memory form's 520-byte buffers.
TEST(CredentialsStore, FlagsThroughProtectionAndOneUse)
{
    // A null protector selects crypt32's memory form, as the row name says. comesBack says whether
    // the secrets survive the round trip.
    struct Row {
        const char* name;
        const LazyLibrary::MemoryProtector* protector;
        int length;
        bool comesBack;
    };
    const Row rows[] = {
        {"memory form, 255 characters", xorProtector(), 255, true},
        {"memory form, 256 characters (528 bytes protected)", xorProtector(), 256, false},
        {"crypt32's memory form, 255 characters", nullptr, 255, true},
        {"data form, 256 characters", noMemoryProtection(), 256, true},
        {"data form, 259 characters", noMemoryProtection(), 259, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScopedProtector protector(row.protector);
        // The final '#' puts a distinct character in the last position, so a truncated round trip
        // is caught.
        const QString secret = QString(row.length - 1, QLatin1Char('s')) + QLatin1Char('#');
        CredentialStore store;
        EXPECT_EQ(store.flags(), 0u);

        ASSERT_TRUE(store.setUserName(secret));
        EXPECT_EQ(store.flags(), DWORD(CredentialStore::PlainUserName));
        // Protecting swaps PlainUserName for ProtectedUserName and zeroes the whole buffer of
        // kChars wide characters (kChars * 2 bytes).
        ASSERT_TRUE(store.protectUserName());
        EXPECT_EQ(store.flags(), DWORD(CredentialStore::ProtectedUserName));
        EXPECT_TRUE(allZero(store.userName(), CredentialStore::kChars * 2)) << "plain text wiped";

        // The password is written straight into the store's buffer with its terminator.
        // markPlainPassword then records it, since no setter is used.
        secret.toWCharArray(store.password());
        store.password()[secret.size()] = L'\0';
        store.markPlainPassword();
        ASSERT_TRUE(store.protectPassword());
        EXPECT_EQ(store.flags(), DWORD(CredentialStore::ProtectedUserName | CredentialStore::ProtectedPassword));
        EXPECT_TRUE(allZero(store.password(), CredentialStore::kChars * 2));

        // On success the secret moves from protected to plain. In the 528-byte row unprotect
        // fails, and the plain buffer must still be all zeros.
        EXPECT_EQ(store.unprotectPassword(), row.comesBack);
        EXPECT_EQ(store.has(CredentialStore::PlainPassword), row.comesBack);
        if (row.comesBack) {
            EXPECT_EQ(plainOf(store.password()), secret);
            EXPECT_FALSE(store.has(CredentialStore::ProtectedPassword)) << "the protected copy is used up";
            store.clear(CredentialStore::PlainPassword);
            EXPECT_TRUE(allZero(store.password(), CredentialStore::kChars * 2));
            EXPECT_FALSE(store.unprotectPassword()) << "a second use fails";
        } else {
            EXPECT_TRUE(allZero(store.password(), CredentialStore::kChars * 2));
        }
        EXPECT_FALSE(store.has(CredentialStore::PlainPassword));

        // The user name follows the same rule. Once plain text is present, a further unprotect is
        // refused.
        EXPECT_EQ(store.unprotectUserName(), row.comesBack);
        if (row.comesBack) {
            EXPECT_EQ(plainOf(store.userName()), secret);
            EXPECT_FALSE(store.has(CredentialStore::ProtectedUserName));
            EXPECT_FALSE(store.unprotectUserName()) << "plain text present";
        }
        // wipe clears every flag and zeroes the buffers, whichever path the row took.
        store.wipe();
        EXPECT_EQ(store.flags(), 0u);
        EXPECT_TRUE(allZero(store.userName(), CredentialStore::kChars * 2));
    }
}

TEST(CredentialsStore, UserNameThatDoesNotFitIsRefused)
{
    CredentialStore store;
    LogCapture log;
    // 260 characters are refused with no flag set and the buffer untouched, while 259 are accepted
    // in full.
    EXPECT_FALSE(store.setUserName(QString(260, QLatin1Char('u'))));
    EXPECT_EQ(store.flags(), 0u);
    EXPECT_TRUE(allZero(store.userName(), CredentialStore::kChars * 2));
    EXPECT_TRUE(store.setUserName(QString(259, QLatin1Char('u'))));
    EXPECT_EQ(plainOf(store.userName()).size(), 259);
}

TEST(CredentialsStore, ProtectingAgainReplacesTheSecret)
{
    ScopedProtector protector(xorProtector());
    CredentialStore store;
    fill(store, "user", "first");
    // Whatever fill leaves behind, protecting a second password must succeed, and the one
    // unprotect must yield the newer text.
    QString("second").toWCharArray(store.password());
    store.password()[6] = L'\0';
    ASSERT_TRUE(store.protectPassword());
    ASSERT_TRUE(store.unprotectPassword());
    EXPECT_EQ(plainOf(store.password()), "second");
}

TEST(CredentialsStore, ApcTextNeedsBothSecretsAndWipesTheStore)
{
    ScopedProtector protector(xorProtector());
    CredentialStore onlyPassword;
    QString("pw").toWCharArray(onlyPassword.password());
    onlyPassword.password()[2] = L'\0';
    // With only the password protected, toString gives empty text yet still wipes the store, so a
    // failed hand-over leaves no secret in the parent.
    ASSERT_TRUE(onlyPassword.protectPassword());
    EXPECT_TRUE(onlyPassword.toString().isEmpty());
    EXPECT_EQ(onlyPassword.flags(), 0u) << "wiped all the same";

    CredentialStore parent;
    fill(parent, "DOMAIN\\user", "p@ss;word");
    const QString text = parent.toString();
    // The text must be two Base64 parts, each followed by ";;;". The ';' inside "p@ss;word"
    // travels only inside Base64, so it cannot be mistaken for a separator.
    EXPECT_TRUE(QRegularExpression("^[A-Za-z0-9+/=]+;;;[A-Za-z0-9+/=]+;;;$").match(text).hasMatch())
        << text.toStdString();
    EXPECT_EQ(parent.flags(), 0u);

    CredentialStore child;
    // fromString restores both protected flags and no plain text, so each secret needs its own
    // unprotect.
    ASSERT_TRUE(child.fromString(text));
    EXPECT_EQ(child.flags(), DWORD(CredentialStore::ProtectedUserName | CredentialStore::ProtectedPassword));
    ASSERT_TRUE(child.unprotectUserName());
    ASSERT_TRUE(child.unprotectPassword());
    EXPECT_EQ(plainOf(child.userName()), "DOMAIN\\user");
    EXPECT_EQ(plainOf(child.password()), "p@ss;word");
}

TEST(CredentialsStore, DamagedOrForeignApcTextLeavesTheStoreEmpty)
{
    ScopedProtector protector(xorProtector());
    CredentialStore source;
    fill(source, "user", "password");
    const QString good = source.toString();
    const QStringList parts = good.split(";;;");
    // Bytes that unprotect to text without its terminator, or with something after it.
    QByteArray unterminated(32, 'A');
    QByteArray trailing = utf16z("ab") + QByteArray(10, 'Z');
    // Both byte sets go through xorMemory so that, under the installed protector, they unprotect
    // to the bytes built above. Those are 32 'A's with no NUL, and "ab", a NUL, then ten 'Z's.
    // Both are whole 16-byte blocks, so they still parse.
    for (QByteArray* bytes : {&unterminated, &trailing})
        xorMemory(bytes->data(), bytes->size(), 0);
    struct Row {
        const char* name;
        QString text;
        bool parses;
    };
    // Rows that do not parse must leave the flags at zero. The last two parse but must then fail
    // in unprotectUserName, leaving neither user-name flag set and the buffer zeroed.
    const Row rows[] = {
        {"five ';' only", parts[0] + ";;;" + parts[1] + ";;", false},
        {"no password part", parts[0] + ";;;;;;", false},
        {"user part not Base64", "!!" + parts[0] + ";;;" + parts[1] + ";;;", false},
        {"user part cut short", parts[0].left(parts[0].size() - 4) + ";;;" + parts[1] + ";;;", false},
        {"unterminated text", base64Of(unterminated) + ";;;" + parts[1] + ";;;", true},
        {"bytes after the terminator", base64Of(trailing) + ";;;" + parts[1] + ";;;", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CredentialStore store;
        LogCapture log;
        EXPECT_EQ(store.fromString(row.text), row.parses);
        if (!row.parses) {
            EXPECT_EQ(store.flags(), 0u);
            continue;
        }
        EXPECT_FALSE(store.unprotectUserName());
        EXPECT_TRUE(log.contains("Unprotected text is damaged"));
        EXPECT_FALSE(store.has(CredentialStore::PlainUserName));
        EXPECT_FALSE(store.has(CredentialStore::ProtectedUserName));
        EXPECT_TRUE(allZero(store.userName(), CredentialStore::kChars * 2));
    }
}

// ---- reading APCData from standard input, in one process ----

namespace {

// Standard input (and output) replaced for one case.
class ScopedStdHandles {
public:
    // Saves both current standard handles before swapping in the case's own. The destructor puts
    // them back, so a failing case cannot leave the test process reading from a closed pipe.
    ScopedStdHandles(HANDLE input, HANDLE output)
        : m_input(GetStdHandle(STD_INPUT_HANDLE)), m_output(GetStdHandle(STD_OUTPUT_HANDLE))
    {
        SetStdHandle(STD_INPUT_HANDLE, input);
        SetStdHandle(STD_OUTPUT_HANDLE, output);
    }
    ~ScopedStdHandles()
    {
        SetStdHandle(STD_INPUT_HANDLE, m_input);
        SetStdHandle(STD_OUTPUT_HANDLE, m_output);
    }

private:
    HANDLE m_input, m_output;
};

// Feeds the chunks into a pipe that is standard input, then closes it; returns readApcData's
// answer.
bool readFromChunks(const std::vector<QByteArray>& chunks, CredentialStore& store)
{
    // Output goes to a second pipe because AnonymousPipeClient refuses to start without a valid
    // standard output, as the missing-handles test shows.
    HANDLE readEnd = nullptr, writeEnd = nullptr, sink = nullptr, sinkWrite = nullptr;
    EXPECT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 0));
    EXPECT_TRUE(CreatePipe(&sink, &sinkWrite, nullptr, 0));
    // The writer runs on its own thread because the pipes use the default buffer size. A large
    // write, such as the 20000-byte row, can block until readApcData drains it.
    std::thread writer([&] {
        for (const QByteArray& chunk : chunks) {
            DWORD written = 0;
            WriteFile(writeEnd, chunk.constData(), chunk.size(), &written, nullptr);
        }
        CloseHandle(writeEnd);
    });
    bool result;
    {
        // The inner scope restores the standard handles and destroys the client before the read
        // end is closed below.
        ScopedStdHandles handles(readEnd, sinkWrite);
        AnonymousPipeClient client;
        result = readApcData(client, store);
    }
    CloseHandle(readEnd); // a writer still blocked on a full pipe gets its error now
    writer.join();
    CloseHandle(sink);
    CloseHandle(sinkWrite);
    return result;
}

// Cuts are increasing absolute byte offsets. For example, {3, 521, 777} yields [0,3), [3,521),
// [521,777) and the rest. Odd offsets split UTF-16 units across writes.
std::vector<QByteArray> splitAt(const QByteArray& bytes, std::vector<int> cuts)
{
    std::vector<QByteArray> chunks;
    int from = 0;
    for (int cut : cuts) {
        chunks.push_back(bytes.mid(from, cut - from));
        from = cut;
    }
    chunks.push_back(bytes.mid(from));
    return chunks;
}

} // namespace

TEST(CredentialsStore, ApcDataIsReadFromStandardInputInAnyChunks)
{
    ScopedProtector protector(xorProtector());
    const QString user = QString(200, QLatin1Char('u'));
    const QString password = QString(120, QLatin1Char('p'));
    CredentialStore source;
    fill(source, user, password);
    const QString text = source.toString();
    const QByteArray bytes = utf16z(text);
    // Text longer than 520 bytes forces the reader to join several reads.
    ASSERT_GT(bytes.size(), 520) << "longer than one read";
    // The inner indexOf finds the user part's ";;;". Searching three past it finds the password's
    // first ";;", and adding 2 gives the character index after five ';'. Doubling that gives the
    // byte offset in UTF-16.
    const int fifthSemicolon = text.indexOf(";;", text.indexOf(";;;") + 3) + 2; // after five ';'

    struct Row {
        const char* name;
        std::vector<QByteArray> chunks;
        bool complete;
    };
    // Only input carrying all six ';' is complete. Five ';' followed by end of input or a NUL is
    // not. 20000 bytes with no ';' must end in failure rather than an endless read.
    const Row rows[] = {
        {"one write", {bytes}, true},
        {"odd cuts inside characters", splitAt(bytes, {3, 521, 777}), true},
        {"five ';', then the sixth alone", splitAt(bytes, {fifthSemicolon * 2}), true},
        {"five ';' and the end", {bytes.left(fifthSemicolon * 2)}, false},
        {"five ';' and a terminator", {bytes.left(fifthSemicolon * 2) + QByteArray(2, '\0')}, false},
        {"nothing", {}, false},
        {"endless text without ';'", {QByteArray(20000, 'A')}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CredentialStore store;
        EXPECT_EQ(readFromChunks(row.chunks, store), row.complete);
        if (!row.complete) {
            EXPECT_EQ(store.flags(), 0u);
            continue;
        }
        ASSERT_TRUE(store.unprotectUserName());
        ASSERT_TRUE(store.unprotectPassword());
        EXPECT_EQ(plainOf(store.userName()), user);
        EXPECT_EQ(plainOf(store.password()), password);
    }
}

// A GUI program started without standard handles gets null ones; a console one may get invalid
// ones. Neither is a hand-over.
TEST(CredentialsStore, MissingStandardHandlesAreNoHandOver)
{
    // One pipe supplies valid ends for the rows that break only the other handle.
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 0));
    struct Row {
        const char* name;
        HANDLE input, output;
        const char* log;
    };
    const Row rows[] = {
        {"null input", nullptr, writeEnd, "Could not get stdin"},
        {"invalid input", INVALID_HANDLE_VALUE, writeEnd, "Could not get stdin"},
        {"null output", readEnd, nullptr, "Could not get stdout"},
        {"invalid output", readEnd, INVALID_HANDLE_VALUE, "Could not get stdout"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LogCapture log;
        CredentialStore store;
        {
            ScopedStdHandles handles(row.input, row.output);
            AnonymousPipeClient client;
            // A bare start and readApcData on a fresh client must both fail, log which handle is
            // missing, and leave the store empty.
            EXPECT_FALSE(client.start());
            AnonymousPipeClient other;
            EXPECT_FALSE(readApcData(other, store));
        }
        EXPECT_TRUE(log.contains(row.log));
        EXPECT_EQ(store.flags(), 0u);
    }
    {
        // With both handles valid, start succeeds once. A second start on the same client is
        // refused and logged.
        ScopedStdHandles handles(readEnd, writeEnd);
        AnonymousPipeClient client;
        EXPECT_TRUE(client.start());
        LogCapture log;
        EXPECT_FALSE(client.start());
        EXPECT_TRUE(log.contains("Could not start.. already started"));
    }
    CloseHandle(readEnd);
    CloseHandle(writeEnd);
}

TEST(CredentialsStore, ProcessWideStoreIsPublished)
{
    CredentialStore store;
    // The published pointer is set back to nullptr before the local store goes out of scope, and
    // processCredentialStore must reflect each change.
    setProcessCredentialStore(&store);
    EXPECT_EQ(processCredentialStore(), &store);
    setProcessCredentialStore(nullptr);
    EXPECT_EQ(processCredentialStore(), nullptr);
}
