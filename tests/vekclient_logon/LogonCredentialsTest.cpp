// The credentials hint against real saved credentials (Credential Manager of a private prefix):
// saved, none saved, network-level authentication off; the delete link; the extra list's
// "enablecredsspsupport" changing the hint at once.
#include <QTreeWidget>
#include <windows.h>
#include <wincred.h>

#include "LogonFixture.h"
#include "app/credentials/SavedCredentials.h"

using namespace logontest;

namespace {

const char kServer[] = "cred.example.test";

// Writes a domain-password credential under the target that credentialTarget(server, true) gives,
// persisted on the local machine, with a fixed twelve-byte password blob. ASSERT_TRUE in a void
// helper returns only from the helper, so the calling test goes on after a failed write.
void saveCredential(const QString& server, const QString& user) {
    std::wstring target = credentialTarget(server, true).toStdWString(), name = user.toStdWString();
    const QByteArray blob("s\0e\0c\0r\0e\0t\0", 12);
    CREDENTIALW c = {};
    c.Type = CRED_TYPE_DOMAIN_PASSWORD;
    // TargetName and UserName point into the local wstrings, which must stay alive until
    // CredWriteW returns.
    c.TargetName = &target[0];
    c.UserName = &name[0];
    c.CredentialBlob = reinterpret_cast<LPBYTE>(const_cast<char*>(blob.constData()));
    c.CredentialBlobSize = DWORD(blob.size());
    c.Persist = CRED_PERSIST_LOCAL_MACHINE;
    ASSERT_TRUE(CredWriteW(&c, 0)) << GetLastError();
}

// Reads the same target and type that saveCredential writes, and frees what CredReadW returns.
// Only whether the credential is present is reported.
bool credentialExists(const QString& server) {
    PCREDENTIALW c = nullptr;
    const std::wstring target = credentialTarget(server, true).toStdWString();
    if (!CredReadW(target.c_str(), CRED_TYPE_DOMAIN_PASSWORD, 0, &c))
        return false;
    CredFree(c);
    return true;
}

// Gives the server with a port and a typed user name. The first test expects the saved
// credential's user name to be shown instead of "typed".
const char kSavedRdp[] = "full address:s:cred.example.test:3389\r\nusername:s:typed\r\n";

TEST_F(LogonTest, HintFollowsSavedCredentials) {
    // The user name holds markup on purpose, so the checks below show that it is shown as text and
    // not rendered.
    saveCredential(QString::fromLatin1(kServer), QStringLiteral("CORP\\<i>bob</i>"));
    open(kSavedRdp);
    const QString saved = ui().laInfoText->text();
    EXPECT_TRUE(saved.startsWith("Saved credentials will be used to connect to this computer.<br>"));
    EXPECT_TRUE(saved.contains("<a href='cred:/delete'>delete</a>"));
    // Both hint labels must carry the same text.
    EXPECT_EQ(ui().laInfoText2->text(), saved);
    EXPECT_EQ(ui().leUserName2->text(), "CORP\\<i>bob</i>");
    EXPECT_FALSE(ui().leUserName2->isEnabled());
    // The user name is text, never markup.
    EXPECT_EQ(ui().laUserNameInfoText->text(), "CORP\\<i>bob</i>");
    EXPECT_EQ(ui().laUserNameInfoText->textFormat(), Qt::PlainText);
    EXPECT_EQ(ui().chAllowSaveCredentials->text(), "Always ask for credentials");
    EXPECT_FALSE(ui().chAllowSaveCredentials->isHidden());
    vektest::SaveGalleryImage(dialog.get(), "logon_credentials_saved");

    // The delete link removes the credential and the hint follows.
    dialog->onCredsLinkActivated(QStringLiteral("cred:/delete"));
    EXPECT_FALSE(credentialExists(QString::fromLatin1(kServer)));
    EXPECT_EQ(ui().laInfoText->text(), "You will be asked for credentials when you connect.<br>");
    EXPECT_TRUE(ui().leUserName2->isEnabled());
    EXPECT_EQ(ui().chAllowSaveCredentials->text(), "Allow me to save credentials");
    EXPECT_FALSE(ui().chAllowSaveCredentials->isHidden());
    vektest::SaveGalleryImage(dialog.get(), "logon_credentials_none");
    // Other links do nothing.
    saveCredential(QString::fromLatin1(kServer), QStringLiteral("carol"));
    dialog->onCredsLinkActivated(QStringLiteral("http://example.test/"));
    EXPECT_TRUE(credentialExists(QString::fromLatin1(kServer)));
    dialog->onCredsLinkActivated(QStringLiteral("cred:/delete"));
    EXPECT_FALSE(credentialExists(QString::fromLatin1(kServer)));
}

TEST_F(LogonTest, PublicModeNeverShowsSavedCredentials) {
    saveCredential(QString::fromLatin1(kServer), QStringLiteral("dave"));
    // Public mode hides the saved credential without deleting it. The hint reads as if none were
    // saved, and the save checkbox is hidden.
    options.publicMode = true;
    open(kSavedRdp);
    EXPECT_EQ(ui().laInfoText->text(), "You will be asked for credentials when you connect.<br>");
    EXPECT_TRUE(ui().chAllowSaveCredentials->isHidden());
    EXPECT_TRUE(ui().leUserName2->text().isEmpty());  // the public hook empties it
    EXPECT_TRUE(credentialExists(QString::fromLatin1(kServer)));
}

TEST_F(LogonTest, NetworkLevelAuthenticationOffAndTheExtraList) {
    saveCredential(QString::fromLatin1(kServer), QStringLiteral("erin"));
    // enablecredsspsupport:i:0 turns network-level authentication off, so the hint says nothing is
    // sent even though a credential is saved. The setting appears as the extra list's only row.
    open("full address:s:cred.example.test\r\nenablecredsspsupport:i:0\r\n");
    EXPECT_EQ(ui().laInfoText->text(), "No credentials will be sent to this remote computer.");
    EXPECT_TRUE(ui().chAllowSaveCredentials->isHidden());
    ASSERT_EQ(ui().twExtra->topLevelItemCount(), 1);
    QTreeWidgetItem* row = ui().twExtra->topLevelItem(0);
    EXPECT_EQ(row->text(0), "enablecredsspsupport:i:0");
    // Edit and Remove stay disabled until a row is selected, which happens below after switching
    // to extended mode and the Extra tab.
    EXPECT_FALSE(ui().bnExtraEdit->isEnabled());
    EXPECT_FALSE(ui().bnExtraRemove->isEnabled());
    dialog->toExtendedMode();
    ui().tabOptions->setCurrentWidget(ui().tpExtra);
    row->setSelected(true);
    EXPECT_TRUE(ui().bnExtraEdit->isEnabled());
    EXPECT_TRUE(ui().bnExtraRemove->isEnabled());
    vektest::SaveGalleryImage(dialog.get(), "logon_extra_selected");
    // Removing the setting turns network-level authentication back on: the hint changes at once.
    dialog->onBnExtraRemove();
    EXPECT_EQ(ui().twExtra->topLevelItemCount(), 0);
    EXPECT_FALSE(items.isSet(QStringLiteral("enablecredsspsupport")));
    EXPECT_TRUE(ui().laInfoText->text().startsWith("Saved credentials will be used"));
    // Deletes the credential this test saved, so later tests start without one.
    dialog->onCredsLinkActivated(QStringLiteral("cred:/delete"));
}

} // namespace
