// The signature check of signed .rdp files: the committed fixtures verify, every way of changing
// them is refused, the signscope table, and the signer chain's life.
#include <gtest/gtest.h>

#include <functional>

#include "Fixtures.h"
#include "MemorySettings.h"
#include "app/rdp/RdpFileReader.h"
#include "app/rdp/RdpSignCheck.h"
#include "app/rdp/RdpSignature.h"
#include "app/rdp/SignScopeTable.h"

namespace {

// Returns the first line that starts with the prefix, compared with case, or a null QString when
// no line does; BlobHeaderAndSigner then cuts off the 12 characters of "signature:s:", which
// leaves an empty string when nothing was found.
QString signedLineOf(const QStringList& lines, const char* prefix)
{
    for (const QString& l : lines) {
        if (l.startsWith(QLatin1String(prefix)))
            return l;
    }
    return QString();
}

// Pairs a settings store with a parsed file: registerTestKeys runs before readRdpText, so the keys
// are in the store when the text is read, and each test gets a fresh store from one constructor
// call.
struct Loaded {
    MemorySettings settings;
    Loaded(const QString& text)
    {
        registerTestKeys(settings);
        readRdpText(text, settings);
    }
};

// Both committed fixtures, one signed with signed attributes and one without, go through the same
// checks, and SCOPED_TRACE names the one that fails.
TEST(RdpSignatureFixtures, WithAndWithoutSignedAttributesVerify)
{
    for (const char* name : {"signed_attr.rdp", "signed_noattr.rdp"}) {
        SCOPED_TRACE(name);
        const QStringList lines = fixtureLines(name);
        ASSERT_FALSE(lines.isEmpty());
        Loaded f(joinLines(lines));
        EXPECT_TRUE(!f.settings.signature().isEmpty());
        // Seven covered lines, one for each name in kScope, which is the signscope value
        // SignatureLinesAreRecognisedInAnyCase shows the noattr fixture carries.
        EXPECT_EQ(f.settings.signedLines().size(), 7);
        EXPECT_TRUE(verifySignature(f.settings));
        // A successful verifySignature leaves the signer chain in the store; the refused cases
        // expect nullptr there instead.
        EXPECT_NE(f.settings.signerChain(), nullptr);
        // Covered values are frozen; an uncovered one is not.
        EXPECT_TRUE(f.settings.flags(QStringLiteral("remoteapplicationprogram")) & RdpFlags::Signed);
        EXPECT_FALSE(f.settings.flags(QStringLiteral("desktopwidth")) & RdpFlags::Signed);
        // A signed file covering both addresses connects to its signed "full address".
        EXPECT_EQ(f.settings.text(QStringLiteral("full address")), QStringLiteral("srv.example.test:3390"));
        EXPECT_EQ(f.settings.text(QStringLiteral("alternate full address")), QStringLiteral("alt.example.test"));
        // And a frozen value stays frozen in the connect view.
        f.settings.setValue(QStringLiteral("full address"), 1, QStringLiteral("other"), false, 0);
        EXPECT_EQ(f.settings.text(QStringLiteral("full address")), QStringLiteral("srv.example.test:3390"));
    }
}

// Drives RdpSignature directly on the same text the store verifies: the base64 after the prefix,
// checked against the covered lines that signedText joins in signscope order.
TEST(RdpSignatureFixtures, BlobHeaderAndSigner)
{
    const QStringList lines = fixtureLines("signed_noattr.rdp");
    // mid(12) drops the 12 characters of "signature:s:", leaving the base64 blob.
    const QString signature = signedLineOf(lines, "signature:s:").mid(12);
    RdpSignature check;
    Loaded f(joinLines(lines));
    ASSERT_TRUE(check.verify(signature, signedText(f.settings.signedLines(), f.settings.signScope())));
    EXPECT_EQ(check.headerWord(0), 1u);
    EXPECT_EQ(check.headerWord(1), 1u);
    // The third header word is the length of the blob after its header, so a blob of N bytes
    // carries N minus kHeaderSize there.
    EXPECT_EQ(check.headerWord(2), quint32(check.blob().size() - RdpSignature::kHeaderSize));
    ASSERT_NE(check.signer(), nullptr);
    // The buffer is zero-filled, so a failed name lookup compares as an empty string; 128 is the
    // buffer size in characters handed to CertGetNameStringW.
    wchar_t subject[128] = {};
    CertGetNameStringW(check.signer(), CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, subject, 128);
    EXPECT_STREQ(subject, L"VEK Test Publisher");
    // The test CA is in no store of this prefix: the chain ends at the signer, not trusted.
    PCCERT_CHAIN_CONTEXT chain = check.signerChain();
    ASSERT_NE(chain, nullptr);
    // One element: the signer certificate alone, with no issuer found.
    EXPECT_EQ(chain->rgpChain[0]->cElement, 1u);
    EXPECT_TRUE(chain->TrustStatus.dwErrorStatus & (CERT_TRUST_IS_PARTIAL_CHAIN | CERT_TRUST_IS_UNTRUSTED_ROOT));
    // The chain taken from RdpSignature here is released by the test itself.
    CertFreeCertificateChain(chain);
    // The signed content ends in a zero character: without it the signature does not verify.
    const QByteArray content = RdpSignature::signedContent(signedText(f.settings.signedLines(), f.settings.signScope()));
    // The last two bytes are zero, one 16-bit zero character at the end of the signed text.
    EXPECT_EQ(content.right(2), QByteArray("\0\0", 2));
    PCCERT_CONTEXT signer = nullptr;
    // mid(12) skips the three 32-bit header words in front of the detached signature, and the
    // content loses its final zero character; the check must fail and leave the out parameter
    // null.
    EXPECT_FALSE(RdpSignature::verifyDetached(check.blob().mid(12), content.left(content.size() - 2), &signer));
    EXPECT_EQ(signer, nullptr);
}

// One refused variant: the name becomes the gtest case name, the fixture is loaded, and the
// change, when set, edits its lines before loading; a null change tests the fixture as committed.
struct RefusedCase {
    const char* name;
    const char* fixture;
    std::function<void(QStringList&)> change;
};

// Lets gtest print a failing parameter by its name instead of dumping the struct's bytes.
void PrintTo(const RefusedCase& c, std::ostream* os)
{
    *os << c.name;
}

class RdpSignatureRefused : public ::testing::TestWithParam<RefusedCase> {};

// Each refused variant must fail verification and leave no signer chain in the store.
TEST_P(RdpSignatureRefused, DoesNotVerify)
{
    const RefusedCase& c = GetParam();
    QStringList lines = fixtureLines(c.fixture);
    ASSERT_FALSE(lines.isEmpty());
    if (c.change)
        c.change(lines);
    Loaded f(joinLines(lines));
    EXPECT_FALSE(verifySignature(f.settings));
    EXPECT_EQ(f.settings.signerChain(), nullptr);
}

// The seven names in the order the fixture signs them; the refused cases show that the order, the
// case and any duplicates in signscope all count.
const QString kScope = QStringLiteral("Full Address,Alternate Full Address,RemoteApplicationMode,"
                                      "RemoteApplicationProgram,RemoteApplicationCmdLine,"
                                      "Shell Working Directory,GatewayHostname");

void setSignature(QStringList& lines, const QString& base64)
{
    replaceLine(lines, QStringLiteral("signature:s:"), QStringLiteral("signature:s:") + base64);
}

// The last argument names each instance after its case, so the names must stay unique and use only
// letters, digits and underscores. The appended lines whose key differs from a covered one by type
// letter, capitals or registration are refused too, whereas an appended desktopwidth line in
// UncoveredSettingsMayBeAdded still verifies.
INSTANTIATE_TEST_SUITE_P(
    Table, RdpSignatureRefused,
    ::testing::Values(
        RefusedCase{"unchanged_file_without_zero_character", "signed_nonul.rdp", nullptr},
        RefusedCase{"tampered_covered_value", "signed_noattr.rdp",
                    [](QStringList& l) {
                        // Rewrites a value named in signscope, so the signed text no longer
                        // matches the blob.
                        replaceLine(l, QStringLiteral("shell working directory:"),
                                    QStringLiteral("shell working directory:s:C:\\Other"));
                    }},
        RefusedCase{"tampered_signscope_order", "signed_noattr.rdp",
                    [](QStringList& l) {
                        // The same seven names with the first two swapped: the order of the names
                        // is part of what is checked.
                        replaceLine(l, QStringLiteral("signscope:"),
                                    QStringLiteral("signscope:s:Alternate Full Address,Full Address,"
                                                   "RemoteApplicationMode,RemoteApplicationProgram,"
                                                   "RemoteApplicationCmdLine,Shell Working Directory,"
                                                   "GatewayHostname"));
                    }},
        RefusedCase{"name_listed_twice", "signed_noattr.rdp",
                    [](QStringList& l) {
                        // Eight names with Full Address twice, while the file still holds seven
                        // covered lines.
                        replaceLine(l, QStringLiteral("signscope:"),
                                    QStringLiteral("signscope:s:Full Address,") + kScope);
                    }},
        RefusedCase{"name_listed_twice_for_an_uncovered_line", "signed_noattr.rdp",
                    [](QStringList& l) {
                        // As many names as covered lines read, each a member: still not the same list.
                        l.append(QStringLiteral("drivestoredirect:s:*"));
                        replaceLine(l, QStringLiteral("signscope:"),
                                    QStringLiteral("signscope:s:Full Address,") + kScope);
                    }},
        RefusedCase{"lower_case_name", "signed_noattr.rdp",
                    [](QStringList& l) {
                        // Only the first "Full Address," is followed by "Alt", so the result
                        // begins "full address,Alternate Full Address" and that one name alone
                        // loses its capitals.
                        QString scope = kScope;
                        scope.replace(QStringLiteral("Full Address,Alt"), QStringLiteral("full address,Alt"));
                        replaceLine(l, QStringLiteral("signscope:"), QStringLiteral("signscope:s:") + scope);
                    }},
        RefusedCase{"no_signscope_line", "signed_noattr.rdp",
                    [](QStringList& l) { replaceLine(l, QStringLiteral("signscope:"), QString()); }},
        RefusedCase{"no_signature_line", "signed_noattr.rdp",
                    [](QStringList& l) { replaceLine(l, QStringLiteral("signature:"), QString()); }},
        RefusedCase{"blob_of_11_bytes", "signed_noattr.rdp",
                    [](QStringList& l) { setSignature(l, QStringLiteral("AQAAAAEAAAAAAAA=")); }},
        RefusedCase{"bad_base64_character", "signed_noattr.rdp",
                    [](QStringList& l) {
                        // Index 40 of the line is index 28 of the base64 text after the
                        // 12-character prefix; '*' is outside the base64 alphabet, so the decoding
                        // step is what fails.
                        for (QString& line : l) {
                            if (line.startsWith(QLatin1String("signature:s:")))
                                line[40] = QLatin1Char('*');
                        }
                    }},
        RefusedCase{"type_letter_bypass_new_key", "signed_noattr.rdp",
                    [](QStringList& l) { l.append(QStringLiteral("drivestoredirect:i:*")); }},
        RefusedCase{"type_letter_bypass_covered_key", "signed_noattr.rdp",
                    [](QStringList& l) { l.append(QStringLiteral("gatewayhostname:i:evil.example.test")); }},
        RefusedCase{"covered_key_in_capitals", "signed_noattr.rdp",
                    [](QStringList& l) { l.append(QStringLiteral("FULL ADDRESS:s:evil.example.test")); }},
        RefusedCase{"covered_key_with_unknown_letter", "signed_noattr.rdp",
                    [](QStringList& l) { l.append(QStringLiteral("remoteapplicationprogram:x:evil.exe")); }},
        RefusedCase{"covered_key_unregistered_here", "signed_noattr.rdp",
                    [](QStringList& l) { l.append(QStringLiteral("loadbalanceinfo:s:evil")); }}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

TEST(RdpSignatureCheck, TamperedFileWithSignedAttributesIsRefusedByTheNameCheck)
{
    // Wine's crypt32 would accept changed content under signed attributes; an added covered line
    // is refused before any cryptography.
    QStringList lines = fixtureLines("signed_attr.rdp");
    // drivestoredirect is not named in the fixture's signscope, yet the file is refused.
    lines.append(QStringLiteral("drivestoredirect:s:*"));
    Loaded f(joinLines(lines));
    // scopeMatchesLinesRead is asked on its own to show that the refusal comes from the name check
    // and not from the cryptography.
    EXPECT_FALSE(scopeMatchesLinesRead(f.settings));
    EXPECT_FALSE(verifySignature(f.settings));
}

TEST(RdpSignatureCheck, UncoveredSettingsMayBeAdded)
{
    QStringList lines = fixtureLines("signed_noattr.rdp");
    // A line placed before all the others, and lines whose key only resembles a covered key
    // because of a prefix or a leading blank, leave verification intact.
    lines.prepend(QStringLiteral("desktopwidth:i:800"));
    lines.append(QStringLiteral("xremoteapplicationprogram:s:evil.exe"));
    lines.append(QStringLiteral(" remoteapplicationprogram:s:evil.exe"));
    Loaded f(joinLines(lines));
    EXPECT_TRUE(verifySignature(f.settings));
    // The program stays the signed one: neither the x-prefixed key nor the one behind a blank is
    // read as remoteapplicationprogram.
    EXPECT_EQ(f.settings.text(QStringLiteral("remoteapplicationprogram")),
              QStringLiteral("C:\\Program Files\\App\\app.exe"));
}

TEST(RdpSignatureCheck, SignatureLinesAreRecognisedInAnyCase)
{
    QStringList lines = fixtureLines("signed_noattr.rdp");
    for (QString& l : lines) {
        if (l.startsWith(QLatin1String("signature:s:")))
            l.replace(0, 12, QStringLiteral("SIGNATURE:S:"));
        if (l.startsWith(QLatin1String("signscope:s:")))
            l.replace(0, 12, QStringLiteral("SignScope:s:"));
    }
    Loaded f(joinLines(lines));
    EXPECT_EQ(f.settings.signScope(), kScope);
    EXPECT_TRUE(verifySignature(f.settings));
}

TEST(RdpSignatureCheck, UnsignedFileCollectsNothing)
{
    QStringList lines = fixtureLines("signed_noattr.rdp");
    // Without a signature line the reader collects no signed lines and freezes nothing, even
    // though the signscope line is still present.
    replaceLine(lines, QStringLiteral("signature:"), QString());
    Loaded f(joinLines(lines));
    EXPECT_FALSE(!f.settings.signature().isEmpty());
    EXPECT_TRUE(f.settings.signedLines().isEmpty());
    EXPECT_FALSE(f.settings.flags(QStringLiteral("full address")) & RdpFlags::Signed);
}

TEST(SignScopeTable, FortyOneRowsBothWays)
{
    // The table has exactly 41 rows, and the loop checks that each row maps both ways.
    ASSERT_EQ(signScopeRowCount(), 41);
    for (int i = 0; i < signScopeRowCount(); ++i) {
        const SignScopeRow& row = signScopeRow(i);
        // With false, a line prefix is looked up and its display name returned; with true, a name
        // is looked up and its prefix returned, and the upper-cased name still finds it.
        EXPECT_EQ(lookupSignScope(QLatin1String(row.prefix), false), QLatin1String(row.name));
        EXPECT_EQ(lookupSignScope(QLatin1String(row.name), true), QLatin1String(row.prefix));
        EXPECT_EQ(lookupSignScope(QString::fromLatin1(row.name).toUpper(), true), QLatin1String(row.prefix));
    }
    EXPECT_EQ(lookupSignScope(QStringLiteral("FULL ADDRESS:S:"), false), QStringLiteral("Full Address"));
    // A prefix lookup ignores case but not the type letter: the ":i:" spelling of a string key
    // finds nothing.
    EXPECT_EQ(lookupSignScope(QStringLiteral("full address:i:"), false), QString());
    EXPECT_EQ(lookupSignScope(QStringLiteral("Nothing"), true), QString());
    EXPECT_EQ(signScopeNameOfKey(QStringLiteral("Full Address")), QStringLiteral("Full Address"));
    // signScopeNameOfKey needs the key exactly: a trailing blank, or a key outside the table,
    // gives an empty string.
    EXPECT_EQ(signScopeNameOfKey(QStringLiteral("full address ")), QString());
    EXPECT_EQ(signScopeNameOfKey(QStringLiteral("desktopwidth")), QString());
}

// Counts the frees of signer chains (and frees them).
int g_chainFrees = 0;
// Passed to MemorySettings as its chain-freeing function, so the test counts each free the store
// performs while the chains are still released.
void WINAPI countingFree(PCCERT_CHAIN_CONTEXT chain)
{
    ++g_chainFrees;
    CertFreeCertificateChain(chain);
}

TEST(RdpSignerChain, FreedOnceOnReloadFreeAndRecheck)
{
    // Reset first, because the counter is global to the test process.
    g_chainFrees = 0;
    {
        const QString text = joinLines(fixtureLines("signed_noattr.rdp"));
        MemorySettings s(&countingFree);
        registerTestKeys(s);
        readRdpText(text, s);
        ASSERT_TRUE(verifySignature(s));
        ASSERT_NE(s.signerChain(), nullptr);
        EXPECT_EQ(g_chainFrees, 0);

        // Checking again replaces the chain: the previous one is freed.
        ASSERT_TRUE(verifySignature(s));
        EXPECT_EQ(g_chainFrees, 1);

        // Reloading frees the chain of the previous file.
        readRdpText(text, s);
        EXPECT_EQ(g_chainFrees, 2);
        // After a reload the store holds no chain until verification runs again.
        EXPECT_EQ(s.signerChain(), nullptr);

        // Handed to the control and then freed: once, however often freeing is asked for.
        ASSERT_TRUE(verifySignature(s));
        s.freeSignerChain();
        // The second call finds no chain and frees nothing.
        s.freeSignerChain();
        EXPECT_EQ(g_chainFrees, 3);
        EXPECT_EQ(s.signerChain(), nullptr);

        // A chain still held when the item set goes is freed with it.
        ASSERT_TRUE(verifySignature(s));
    }
    // Four frees for four successful verifications: each chain is freed once.
    EXPECT_EQ(g_chainFrees, 4);
}

} // namespace
