// Saved credentials in the Credential Manager of a private prefix, the credential prompts (the
// legacy one as Wine shows it, driven by a helper thread; the newer one through the credui seam)
// and the CredSSP question.
#include <gtest/gtest.h>

#include <QByteArray>
#include <atomic>
#include <objbase.h>
#include <string>
#include <thread>
#include <windows.h>
#include <wincred.h>

#include "CredentialsTestSupport.h"
#include "app/credentials/CredSsp.h"
#include "app/credentials/CredUiLibrary.h"
#include "app/credentials/CredentialPrompt.h"
#include "app/credentials/SavedCredentials.h"
#include "app/credentials/WindowFinder.h"

namespace {

// Each UTF-16 unit becomes two bytes and no terminator is added, so utf16("old") is 6 bytes, the
// same as a stored blob written without a trailing NUL.
QByteArray utf16(const QString& text)
{
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

// ASSERT_TRUE only leaves this helper when CredWriteW fails, not the calling test; the failure
// message carries the target and the last error code.
void writeCredential(const QString& target, DWORD type, const QString& user, const QByteArray& blob)
{
    std::wstring t = target.toStdWString(), u = user.toStdWString();
    CREDENTIALW c = {};
    c.Type = type;
    // CREDENTIALW takes writable wide pointers, so the local std::wstring buffers are passed and
    // must outlive the CredWriteW call below.
    c.TargetName = &t[0];
    c.UserName = &u[0];
    // The blob keeps ownership of its bytes; the cast only satisfies the LPBYTE field for the
    // duration of the write.
    c.CredentialBlob = reinterpret_cast<LPBYTE>(const_cast<char*>(blob.constData()));
    c.CredentialBlobSize = static_cast<DWORD>(blob.size());
    c.Persist = CRED_PERSIST_LOCAL_MACHINE;
    ASSERT_TRUE(CredWriteW(&c, 0)) << "CredWriteW " << target.toStdString() << " " << GetLastError();
}

bool exists(const QString& target, DWORD type)
{
    PCREDENTIALW c = nullptr;
    // Any read failure, not only a missing credential, counts as absent here.
    if (!CredReadW(target.toStdWString().c_str(), type, 0, &c))
        return false;
    // CredReadW allocates the returned credential, so it is released with CredFree before the
    // answer is given.
    CredFree(c);
    return true;
}

// The stored blob and user name of a credential ("<none>" when there is none).
QByteArray blobOf(const QString& target, DWORD type, QString* user = nullptr)
{
    PCREDENTIALW c = nullptr;
    if (!CredReadW(target.toStdWString().c_str(), type, 0, &c))
        return "<none>";
    // The copy is taken before CredFree, since the credential's memory is gone afterwards.
    QByteArray blob(reinterpret_cast<const char*>(c->CredentialBlob), static_cast<int>(c->CredentialBlobSize));
    if (user)
        *user = QString::fromWCharArray(c->UserName);
    CredFree(c);
    return blob;
}

// Both forms are deleted with their own types and the results ignored, so each test starts from an
// empty prefix whether or not an earlier run left credentials behind.
void removeBoth(const QString& server)
{
    CredDeleteW(credentialTarget(server, true).toStdWString().c_str(), CRED_TYPE_DOMAIN_PASSWORD, 0);
    CredDeleteW(credentialTarget(server, false).toStdWString().c_str(), CRED_TYPE_GENERIC, 0);
}

} // namespace

TEST(CredentialsSaved, TargetNamesOfBothForms)
{
    // The domain form is the generic target with "Domain:target=" in front.
    EXPECT_EQ(credentialTarget("host.example", true), "Domain:target=TERMSRV/host.example");
    EXPECT_EQ(credentialTarget("host.example", false), "TERMSRV/host.example");
}

TEST(CredentialsSaved, FindAndDeletePreferTheDomainCredential)
{
    const QString server = "both.example";
    removeBoth(server);
    // Both forms exist with different users and different blobs, so the user returned tells which
    // one was chosen.
    writeCredential(credentialTarget(server, true), CRED_TYPE_DOMAIN_PASSWORD, "DOM\\domain-user", utf16("d"));
    writeCredential(credentialTarget(server, false), CRED_TYPE_GENERIC, "generic-user", utf16("g"));

    QString user;
    ASSERT_TRUE(findSavedCredential(server, user));
    EXPECT_EQ(user, "DOM\\domain-user");

    // A delete removes one credential per call, the domain one first.
    ASSERT_TRUE(deleteSavedCredential(server));
    EXPECT_FALSE(exists(credentialTarget(server, true), CRED_TYPE_DOMAIN_PASSWORD));
    EXPECT_TRUE(exists(credentialTarget(server, false), CRED_TYPE_GENERIC)) << "only the domain one goes";
    ASSERT_TRUE(findSavedCredential(server, user));
    EXPECT_EQ(user, "generic-user");

    ASSERT_TRUE(deleteSavedCredential(server));
    EXPECT_FALSE(exists(credentialTarget(server, false), CRED_TYPE_GENERIC));
    // With neither form left, a third delete reports failure.
    EXPECT_FALSE(deleteSavedCredential(server));
    // The capture is created only now, and its constructor clears the collected lines, so the log
    // check sees the failed find alone.
    LogCapture log;
    EXPECT_FALSE(findSavedCredential(server, user));
    EXPECT_TRUE(log.contains("CredRead failed with code:"));
}

TEST(CredentialsSaved, GenericPasswordIsTheBlobUpToItsFirstNul)
{
    struct Row {
        const char* name;
        QByteArray blob;
        QString password;
    };
    // Worked sizes: the odd row is 6 + 1 = 7 bytes, read as 3 characters with the stray byte
    // dropped; the one-byte row holds no whole character and gives an empty password.
    const Row rows[] = {
        {"no NUL: the whole blob", utf16("s3cret-pass"), "s3cret-pass"},
        {"NUL inside", utf16(QString::fromUtf16(u"ab\0cd", 5)), "ab"},
        {"odd size: the last byte is no character", utf16("abc") + QByteArray("x", 1), "abc"},
        {"one byte", QByteArray("x", 1), ""},
        {"terminator stored", utf16(QString::fromUtf16(u"pw\0", 3)), "pw"},
    };
    const QString server = "generic.example";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts from an empty prefix so the previous row's blob cannot be read back.
        removeBoth(server);
        writeCredential(credentialTarget(server, false), CRED_TYPE_GENERIC, "someone", row.blob);
        QString user;
        SecretText password;
        ASSERT_TRUE(readGenericCredential(server, user, password));
        EXPECT_EQ(user, "someone");
        // Building the text from the reported length, not up to a NUL, shows whether anything past
        // the first NUL was kept.
        EXPECT_EQ(QString::fromWCharArray(password.c_str(), static_cast<int>(password.length())), row.password);
        // The secret must also be NUL-terminated just past its length, even for the empty
        // password.
        EXPECT_EQ(password.c_str()[password.length()], L'\0');
    }
    removeBoth(server);
}

// ---- the newer prompt, through the credui seam ----

namespace {

// What the fake credui saw and does. The packed form is the user name, a NUL, the password, a
// NUL, as UTF-16.
struct FakeCredUi {
    // A result other than NO_ERROR is returned by the fake prompt instead of an answer.
    DWORD promptResult = NO_ERROR;
    bool unpackFails = false;
    // What the prompt hands back as typed; the default user differs from any saved one so tests
    // can see whether it is used.
    QString typedUser = "typed\\other";
    QString typedPassword = "new-Passw0rd";
    // The fields from here on record what the last prompt call received.
    int prompts = 0;
    DWORD infoSize = 0;
    QString message, caption;
    DWORD flags = 0;
    QString packedUser;
    bool hadInput = false;
};
// The fake functions are plain function pointers with no context, so they share this one global;
// each test resets it with g_fake = FakeCredUi() before use.
FakeCredUi g_fake;

QByteArray pack(const QString& user, const QString& password)
{
    // Example: pack("alice", "x") is 10 + 2 + 2 + 2 = 16 bytes.
    return utf16(user) + QByteArray(2, '\0') + utf16(password) + QByteArray(2, '\0');
}

BOOL WINAPI fakePack(DWORD, LPWSTR user, LPWSTR password, PBYTE out, DWORD* size)
{
    const QByteArray packed = pack(QString::fromWCharArray(user), QString::fromWCharArray(password));
    // Size query: a null or too small output gets the needed size and ERROR_INSUFFICIENT_BUFFER,
    // so the caller can allocate and call again.
    if (!out || *size < static_cast<DWORD>(packed.size())) {
        *size = packed.size();
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    memcpy(out, packed.constData(), packed.size());
    *size = packed.size();
    return TRUE;
}

DWORD WINAPI fakePrompt(PCREDUI_INFOW info, DWORD, ULONG*, LPCVOID in, ULONG inSize, LPVOID* out,
                        ULONG* outSize, BOOL*, DWORD flags)
{
    ++g_fake.prompts;
    g_fake.infoSize = info->cbSize;
    g_fake.message = QString::fromWCharArray(info->pszMessageText);
    g_fake.caption = QString::fromWCharArray(info->pszCaptionText);
    g_fake.flags = flags;
    // Input counts only with both a pointer and a nonzero size.
    g_fake.hadInput = in && inSize;
    if (in)
        g_fake.packedUser = QString::fromWCharArray(static_cast<const wchar_t*>(in));
    // On a failing result the output pointers are never touched.
    if (g_fake.promptResult != NO_ERROR)
        return g_fake.promptResult;
    const QByteArray packed = pack(g_fake.typedUser, g_fake.typedPassword);
    *out = CoTaskMemAlloc(packed.size());
    memcpy(*out, packed.constData(), packed.size());
    *outSize = packed.size();
    return NO_ERROR;
}

BOOL WINAPI fakeUnpack(DWORD, PVOID buffer, DWORD, LPWSTR user, DWORD* userChars, LPWSTR domain,
                       DWORD* domainChars, LPWSTR password, DWORD* passwordChars)
{
    if (g_fake.unpackFails) {
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    const wchar_t* packedUser = static_cast<const wchar_t*>(buffer);
    // The password starts one character past the user name's terminator.
    const wchar_t* packedPassword = packedUser + wcslen(packedUser) + 1;
    // Counts include the terminator: for the default answer "typed\other" needs 12 and
    // "new-Passw0rd" needs 13.
    const DWORD needUser = wcslen(packedUser) + 1, needPassword = wcslen(packedPassword) + 1;
    // A null user buffer or any count too small turns the call into a size query; the domain is
    // always empty and needs just its terminator.
    if (!user || *userChars < needUser || *passwordChars < needPassword || *domainChars < 1) {
        *userChars = needUser;
        *passwordChars = needPassword;
        *domainChars = 1;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    wcscpy(user, packedUser);
    wcscpy(password, packedPassword);
    // Only an empty domain is ever produced.
    domain[0] = L'\0';
    return TRUE;
}

bool loadFakeCredUi(CredUiApi& api, HMODULE& module)
{
    // Nothing is loaded, so no module handle is handed back.
    module = nullptr;
    // The API is cleared first so any member not set below stays null.
    api = CredUiApi();
    api.promptForWindowsCredentials = &fakePrompt;
    api.packAuthenticationBuffer = &fakePack;
    api.unpackAuthenticationBuffer = &fakeUnpack;
    return true;
}

bool loadNoCredUi(CredUiApi& api, HMODULE& module)
{
    // Returning false with everything null stands for a credui.dll that cannot be loaded.
    api = CredUiApi();
    module = nullptr;
    return false;
}

// The system's credui.dll with the newer prompt's functions hidden: the legacy prompt.
bool loadLegacyOnly(CredUiApi& api, HMODULE& module)
{
    // Whatever loadSystemCredUi found, including its load result and the legacy prompt, is kept;
    // only the three newer functions are cleared.
    const bool loaded = loadSystemCredUi(api, module);
    api.promptForWindowsCredentials = nullptr;
    api.packAuthenticationBuffer = nullptr;
    api.unpackAuthenticationBuffer = nullptr;
    return loaded;
}

bool loadPackMissing(CredUiApi& api, HMODULE& module)
{
    // The fake set minus one function, to show that missing any single one of the three is enough
    // for legacy mode.
    loadFakeCredUi(api, module);
    api.packAuthenticationBuffer = nullptr;
    return true;
}

// Installs a loader for one scope; the destructor's nullptr puts back the default loader, which
// the last row of the legacy-mode test uses as the system's credui.dll.
class ScopedLoader {
public:
    explicit ScopedLoader(CredUiLoader loader) { setCredUiLoader(loader); }
    ~ScopedLoader() { setCredUiLoader(nullptr); }
};

} // namespace

TEST(CredentialsSaved, LegacyModeWhenAnyNewerPromptFunctionIsMissing)
{
    struct Row {
        const char* name;
        CredUiLoader loader;
        bool legacy;
    };
    const Row rows[] = {
        {"credui.dll missing", &loadNoCredUi, true},
        {"only the legacy prompt", &loadLegacyOnly, true},
        {"no packing function", &loadPackMissing, true},
        {"all three", &loadFakeCredUi, false},
        {"the system's credui.dll", nullptr, false},
    };
    // The loader guard lives inside the loop so each row's loader is removed before the next is
    // set.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScopedLoader loader(row.loader);
        EXPECT_EQ(needCredManLegacyMode(), row.legacy);
    }
}

TEST(CredentialsSaved, NewerPromptReplacesOnlyThePassword)
{
    struct Row {
        const char* name;
        DWORD promptResult;
        bool unpackFails;
        bool written;
        const char* log;
    };
    // 1223 in the log is ERROR_CANCELLED as the prompt returned it.
    const Row rows[] = {
        {"OK", NO_ERROR, false, true, nullptr},
        {"cancelled", ERROR_CANCELLED, false, false, "CredUIPromptForWindowsCredentials: 1223"},
        {"unpacking fails", NO_ERROR, true, false, "CredUnPackAuthenticationBuffer() failed:"},
    };
    const QString server = "prompt.example";
    // The fake loader stays installed for every row of the table.
    ScopedLoader loader(&loadFakeCredUi);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        removeBoth(server);
        writeCredential(credentialTarget(server, false), CRED_TYPE_GENERIC, "alice", utf16("old"));
        // Resetting per row makes the prompt count start at zero and clears the previous row's
        // settings.
        g_fake = FakeCredUi();
        g_fake.promptResult = row.promptResult;
        g_fake.unpackFails = row.unpackFails;
        // A fresh capture per row, so a row's log check cannot match lines from an earlier row.
        LogCapture log;
        EXPECT_EQ(editSavedCredential(server), row.written);
        EXPECT_EQ(g_fake.prompts, 1);
        // The prompt info handed over must carry the full structure size.
        EXPECT_EQ(g_fake.infoSize, sizeof(CREDUI_INFOW));
        EXPECT_EQ(g_fake.flags, 33u);
        EXPECT_EQ(g_fake.message, "These credentials will be used to connect to prompt.example. "
                                  "Clicking OK will overwrite your previous credentials");
        EXPECT_EQ(g_fake.caption, "Update your credentials");
        // The prompt is pre-filled with the saved user name, read back from the packed input.
        EXPECT_TRUE(g_fake.hadInput);
        EXPECT_EQ(g_fake.packedUser, "alice");
        QString user;
        const QByteArray blob = blobOf(credentialTarget(server, false), CRED_TYPE_GENERIC, &user);
        // Only the OK row replaces the blob; cancelling or a failed unpack leaves the old
        // password.
        EXPECT_EQ(blob, utf16(row.written ? "new-Passw0rd" : "old"));
        EXPECT_EQ(user, "alice") << "the user name typed in the prompt is not used";
        if (row.log) {
            EXPECT_TRUE(log.contains(row.log)) << log.all().join('\n').toStdString();
        }
    }
    removeBoth(server);
}

TEST(CredentialsSaved, NewerPromptChangesTheDomainCredentialWhenThereIsOne)
{
    const QString server = "prompt-domain.example";
    removeBoth(server);
    writeCredential(credentialTarget(server, true), CRED_TYPE_DOMAIN_PASSWORD, "DOM\\bob", utf16("old-d"));
    writeCredential(credentialTarget(server, false), CRED_TYPE_GENERIC, "bob", utf16("old-g"));
    ScopedLoader loader(&loadFakeCredUi);
    g_fake = FakeCredUi();
    // Passes only if the domain credential, not the generic one, receives the new password below.
    ASSERT_TRUE(editSavedCredential(server));
    EXPECT_EQ(blobOf(credentialTarget(server, true), CRED_TYPE_DOMAIN_PASSWORD), utf16("new-Passw0rd"));
    EXPECT_EQ(blobOf(credentialTarget(server, false), CRED_TYPE_GENERIC), utf16("old-g"));
    removeBoth(server);
}

TEST(CredentialsSaved, NoPromptWithoutSavedCredentialOrCredUi)
{
    const QString server = "nothing-saved.example";
    removeBoth(server);
    {
        ScopedLoader loader(&loadFakeCredUi);
        g_fake = FakeCredUi();
        // With nothing saved the call returns false before any prompt is shown.
        EXPECT_FALSE(editSavedCredential(server));
        EXPECT_EQ(g_fake.prompts, 0);
    }
    writeCredential(credentialTarget(server, false), CRED_TYPE_GENERIC, "carol", utf16("kept"));
    {
        ScopedLoader loader(&loadNoCredUi);
        // The credential is saved but no prompt functions load, so the call still returns false.
        EXPECT_FALSE(editSavedCredential(server)) << "credui.dll missing: nothing to prompt with";
    }
    EXPECT_EQ(blobOf(credentialTarget(server, false), CRED_TYPE_GENERIC), utf16("kept"));
    removeBoth(server);
}

// Wine's newer prompt is a stub that answers 120: the saved password stays as it was.
TEST(CredentialsSaved, SystemNewerPromptStubChangesNothing)
{
    const QString server = "stub.example";
    // No ScopedLoader here, so the system's credui.dll is used.
    removeBoth(server);
    writeCredential(credentialTarget(server, false), CRED_TYPE_GENERIC, "dave", utf16("kept"));
    LogCapture log;
    EXPECT_FALSE(editSavedCredential(server));
    // Only the message prefix is checked, so any error code the stub answers passes.
    EXPECT_TRUE(log.contains("CredUIPromptForWindowsCredentials:")) << log.all().join('\n').toStdString();
    EXPECT_EQ(blobOf(credentialTarget(server, false), CRED_TYPE_GENERIC), utf16("kept"));
    removeBoth(server);
}

// ---- the legacy prompt, as Wine shows it ----

namespace {

// Answers the credential dialog of this process from a thread of its own: types the password
// (when given) and presses OK, or presses Cancel.
class LegacyPromptDriver {
public:
    // m_thread is declared last and members are initialised in declaration order, so the password,
    // the flag and both atomics are set before run() starts on the new thread.
    LegacyPromptDriver(const QString& password, bool ok)
        : m_password(password.toStdWString()), m_ok(ok), m_thread([this] { run(); })
    {
    }
    // Joining can take up to the 15 s polling limit when no dialog appears.
    ~LegacyPromptDriver() { m_thread.join(); }
    bool answered() const { return m_answered; }
    int typedLength() const { return m_typedLength; }

private:
    void run()
    {
        // 15000 ms in 20 ms steps gives at most 750 looks for the dialog.
        for (DWORD waited = 0; waited < 15000; waited += 20) {
            // The search asks for a visible #32770 (the system dialog class) window of this
            // process, then a visible password edit field inside it.
            const HWND dialog = ::findWindow(GetCurrentProcessId(), nullptr, L"#32770", nullptr,
                                             WS_VISIBLE, 1);
            const HWND field = dialog ? ::findWindow(0, dialog, L"Edit", nullptr,
                                                     WS_VISIBLE | ES_PASSWORD, 1)
                                      : nullptr;
            if (field) {
                if (m_ok) {
                    SendMessageW(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(m_password.c_str()));
                    // The length is read back from the field, so a field that cut the text short
                    // shows up as a smaller number; it stays -1 when nothing was typed.
                    m_typedLength = static_cast<int>(SendMessageW(field, WM_GETTEXTLENGTH, 0, 0));
                }
                // Said before the click: the dialog can end, and the test read this, before
                // this thread runs again.
                m_answered = true;
                const int id = m_ok ? IDOK : IDCANCEL;
                // Posted rather than sent, so this thread does not wait on the dialog; the command
                // carries the button's handle as a real click does.
                PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                             reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
                return;
            }
            Sleep(20);
        }
    }
    std::wstring m_password;
    bool m_ok;
    std::atomic<bool> m_answered{false};
    std::atomic<int> m_typedLength{-1};
    std::thread m_thread;
};

} // namespace

TEST(CredentialsSaved, LegacyPromptWritesA256CharacterPassword)
{
    const QString server = "legacy.example";
    removeBoth(server);
    writeCredential(credentialTarget(server, false), CRED_TYPE_GENERIC, "LEGACY\\erin", utf16("old"));
    ScopedLoader loader(&loadLegacyOnly);
    // 255 'p' plus '!' makes 256 characters; the last one shows whether the end of the text
    // survives.
    const QString password = QString(255, QLatin1Char('p')) + QLatin1Char('!');
    bool written = false;
    {
        // The driver lives in this block so its destructor joins the thread before the checks
        // after it.
        LegacyPromptDriver driver(password, true);
        written = editSavedCredential(server);
        EXPECT_TRUE(driver.answered()) << "no credential dialog appeared";
        EXPECT_EQ(driver.typedLength(), 256);
    }
    EXPECT_TRUE(written);
    const QByteArray blob = blobOf(credentialTarget(server, false), CRED_TYPE_GENERIC);
    // 256 UTF-16 characters stored with no terminator are 512 bytes.
    EXPECT_EQ(blob.size(), 512);
    EXPECT_EQ(blob, utf16(password));
    removeBoth(server);
}

TEST(CredentialsSaved, LegacyPromptCancelledWritesNothing)
{
    const QString server = "legacy-cancel.example";
    removeBoth(server);
    writeCredential(credentialTarget(server, false), CRED_TYPE_GENERIC, "LEGACY\\frank", utf16("kept"));
    ScopedLoader loader(&loadLegacyOnly);
    LogCapture log;
    // Starting at true, a false below must come from the call itself.
    bool written = true;
    {
        LegacyPromptDriver driver("ignored", false);
        written = editSavedCredential(server);
        EXPECT_TRUE(driver.answered()) << "no credential dialog appeared";
    }
    EXPECT_FALSE(written);
    EXPECT_TRUE(log.contains("CredUIPromptForCredentials: 1223")) << log.all().join('\n').toStdString();
    EXPECT_EQ(blobOf(credentialTarget(server, false), CRED_TYPE_GENERIC), utf16("kept"));
    removeBoth(server);
}

// Wine's LSA has no CredSSP package to look up: the answer is false, with the failure logged.
TEST(CredentialsSaved, CredSspQuestionAnswersFalseWhereTheLookupFails)
{
    LogCapture log;
    // The test accepts a failure at either step, connecting or looking up the package.
    EXPECT_FALSE(hasCredSspPackage());
    EXPECT_TRUE(log.contains("LsaLookupAuthenticationPackage failed with code:") ||
                log.contains("LsaConnectUntrusted failed with code:"))
        << log.all().join('\n').toStdString();
}
