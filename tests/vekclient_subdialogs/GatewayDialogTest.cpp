// The RD Gateway dialog: the standard gateway settings through "hook_gateway" to the three radio
// buttons and back, the fields enabled only for specified settings, the signed and refused states,
// the gallery image.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

#include "SubDialogFixture.h"
#include "dialogs/resources/ConnectFromAnywhereDialog.h"

namespace {

using subdialogtest::Connection;

// CheckedRadio walks these names in this order, so a row's expected radio names exactly one of
// them.
const char* const kRadios[] = {"rbConnectionSettingsAutoDetect", "rbConnectionSettingsSpecify",
                               "rbConnectionSettingsNoGateway"};
// Enabled only when the settings are specified.
const char* const kSpecifiedFields[] = {
    "laConnectionSettingsServerName", "leConnectionSettingsServerName", "laConnectionSettingsLogonMethod",
    "cbConnectionSettingsLogonMethod", "chConnectionSettingsBypassLocal", "laLogonSettingsUserName",
    "laLogonSettingsUserNameInfoText", "laLogonSettingsUserNameInfoText2", "chLogonSettingsUseMyCredentials"};

// A missing widget records a non-fatal failure that names it, and the test goes on.
QWidget* Child(QDialog& d, const char* name) {
    QWidget* w = d.findChild<QWidget*>(name);
    EXPECT_TRUE(w) << name;
    return w;
}

// Every checked radio's name is appended, so a row expecting one name fails both when none is
// checked ("") and when two are.
std::string CheckedRadio(QDialog& d) {
    std::string checked;
    for (const char* name : kRadios)
        if (static_cast<QRadioButton*>(Child(d, name))->isChecked())
            checked += name;
    return checked;
}

// Each failure names the field, so one call reports every field that is in the wrong state.
void ExpectFieldsEnabled(QDialog& d, bool enabled) {
    for (const char* name : kSpecifiedFields)
        EXPECT_EQ(Child(d, name)->isEnabled(), enabled) << name;
}

// Each row stores the two gateway values, checks which radio and bypass box the dialog shows, lets
// the user click a radio or set the bypass box, accepts, and reads back what was stored. For
// example, "no gateway to specified with bypass" starts at 0/1 and shows No gateway; clicking
// Specify and checking bypass stores 2/1. "bypass removed" starts at 2/1, shows Specify with
// bypass checked, and storing after unchecking gives 1/1.
TEST(GatewayDialog, RadioMappingRoundTrip) {
    struct Row {
        const char* name;
        const char* usage;      // "gatewayusagemethod" before
        const char* profile;    // "gatewayprofileusagemethod" before
        const char* shown;      // checked radio button
        bool bypassShown;
        const char* click;      // radio the user clicks; "" none
        // Values of 0 and 1 set the box to that state; -1 leaves it as the dialog showed it.
        int bypassSet;          // -1 leave, 0/1 set the bypass box
        const char* usageAfter;
        const char* profileAfter;
    };
    const Row rows[] = {
        {"automatic", "0", "0", "rbConnectionSettingsAutoDetect", false, "", -1, "0", "0"},
        {"no gateway", "0", "1", "rbConnectionSettingsNoGateway", false, "", -1, "0", "1"},
        {"always", "1", "1", "rbConnectionSettingsSpecify", false, "", -1, "1", "1"},
        {"bypass local", "2", "1", "rbConnectionSettingsSpecify", true, "", -1, "2", "1"},
        {"no gateway to specified with bypass", "0", "1", "rbConnectionSettingsNoGateway", false,
         "rbConnectionSettingsSpecify", 1, "2", "1"},
        {"specified to automatic", "1", "1", "rbConnectionSettingsSpecify", false, "rbConnectionSettingsAutoDetect", -1,
         "0", "0"},
        {"bypass removed", "2", "1", "rbConnectionSettingsSpecify", true, "", 0, "1", "1"},
        {"automatic to none", "0", "0", "rbConnectionSettingsAutoDetect", false, "rbConnectionSettingsNoGateway", -1,
         "0", "1"},
    };
    // Each row gets its own connection and dialog, so no choice carries over to the next row.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Connection conn;
        conn.set("gatewayusagemethod", r.usage);
        conn.set("gatewayprofileusagemethod", r.profile);
        // The host name is stored as a string and must come back unchanged whatever the radio,
        // including rows that leave the gateway unused.
        conn.set("gatewayhostname", "gw.example.test", GovaConfig::TypeString);
        ConnectFromAnywhereDialog dialog;
        // The boolean picks how the run ends: true here ends Accepted and false in the cancel test
        // ends Rejected. The lambda runs while the dialog is open.
        const int result = subdialogtest::RunLikeLogonDialog<ConnectFromAnywhereDialog>(
            dialog, conn.config, true, [&](ConnectFromAnywhereDialog& d) {
                EXPECT_EQ(CheckedRadio(d), r.shown);
                EXPECT_EQ(static_cast<QCheckBox*>(Child(d, "chConnectionSettingsBypassLocal"))->isChecked(),
                          r.bypassShown);
                EXPECT_EQ(static_cast<QLineEdit*>(Child(d, "leConnectionSettingsServerName"))->text(),
                          "gw.example.test");
                // An empty click name is detected by its first character being the terminator.
                if (*r.click)
                    subdialogtest::ClickIndicator(Child(d, r.click));
                // The bypass box is set after the click, so a row can choose Specify first and
                // then change the box it enables.
                if (r.bypassSet >= 0)
                    static_cast<QCheckBox*>(Child(d, "chConnectionSettingsBypassLocal"))->setChecked(r.bypassSet == 1);
            });
        ASSERT_EQ(result, QDialog::Accepted);
        EXPECT_EQ(conn.stored("gatewayusagemethod"), r.usageAfter);
        EXPECT_EQ(conn.stored("gatewayprofileusagemethod"), r.profileAfter);
        EXPECT_EQ(conn.stored("gatewayhostname"), "gw.example.test");
    }
}

// The dialog is loaded and shown directly, with no run helper, so the enabled state can be checked
// after each click. 0/0 is the automatic setting, as in the table.
TEST(GatewayDialog, FieldsFollowTheChoice) {
    Connection conn;
    conn.set("gatewayusagemethod", "0");
    conn.set("gatewayprofileusagemethod", "0");
    ConnectFromAnywhereDialog dialog;
    dialog.transferSettings(conn.config, true);
    dialog.show();
    {
        SCOPED_TRACE("automatic");
        ExpectFieldsEnabled(dialog, false);
    }
    subdialogtest::ClickIndicator(Child(dialog, "rbConnectionSettingsSpecify"));
    {
        SCOPED_TRACE("specified");
        ExpectFieldsEnabled(dialog, true);
    }
    // The image is taken while Specify is chosen, so it shows the fields enabled.
    EXPECT_TRUE(vektest::SaveGalleryImage(&dialog, "subdialog-gateway"));
    subdialogtest::ClickIndicator(Child(dialog, "rbConnectionSettingsNoGateway"));
    {
        SCOPED_TRACE("no gateway");
        ExpectFieldsEnabled(dialog, false);
    }
    // The dialog keeps a fixed size and has no context-help button.
    EXPECT_EQ(dialog.windowTitle(), "RD Gateway Server Settings");
    EXPECT_TRUE(dialog.windowFlags() & Qt::MSWindowsFixedSizeDialogHint);
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowContextHelpButtonHint);
}

// Usage 1 selects Specify, which enables the logon method box and the credentials check box used
// below.
TEST(GatewayDialog, LogonMethodAndCredentialSharing) {
    Connection conn;
    conn.set("gatewayusagemethod", "1");
    ConnectFromAnywhereDialog dialog;
    const int result = subdialogtest::RunLikeLogonDialog<ConnectFromAnywhereDialog>(
        dialog, conn.config, true, [](ConnectFromAnywhereDialog& d) {
            auto* method = static_cast<QComboBox*>(Child(d, "cbConnectionSettingsLogonMethod"));
            // The choices of "gatewaycredentialssource"; nothing stored shows the auto choice 4.
            ASSERT_EQ(method->count(), 3);
            EXPECT_EQ(method->currentText(), "Allow me to select later");
            // Index 1 of the three choices is stored as "gatewaycredentialssource" 1.
            method->setCurrentIndex(1);
            // The shared-credentials box is stored as "promptcredentialonce".
            static_cast<QCheckBox*>(Child(d, "chLogonSettingsUseMyCredentials"))->setChecked(true);
            static_cast<QLineEdit*>(Child(d, "leConnectionSettingsServerName"))->setText("gateway.test");
        });
    ASSERT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(conn.stored("gatewaycredentialssource"), "1");
    EXPECT_EQ(conn.stored("promptcredentialonce"), "1");
    EXPECT_EQ(conn.stored("gatewayhostname"), "gateway.test");
}

// A signed file locks the radios and the gateway fields, but the group box and OK stay enabled. A
// refused signature disables both groups and OK and leaves only Cancel.
TEST(GatewayDialog, SignedAndRefusedStates) {
    {
        SCOPED_TRACE("signed");
        Connection conn;
        conn.set("gatewayusagemethod", "1");
        // Only that a signature is present matters here; its text is not checked.
        conn.items.setSignature("c2lnbmF0dXJl");
        ConnectFromAnywhereDialog dialog;
        dialog.transferSettings(conn.config, true);
        for (const char* name : kRadios)
            EXPECT_FALSE(Child(dialog, name)->isEnabled()) << name;
        for (const char* name : {"laConnectionSettingsServerName", "leConnectionSettingsServerName",
                                 "laConnectionSettingsLogonMethod", "cbConnectionSettingsLogonMethod",
                                 "chConnectionSettingsBypassLocal", "chLogonSettingsUseMyCredentials"})
            EXPECT_FALSE(Child(dialog, name)->isEnabled()) << name;
        // The information labels stay readable.
        EXPECT_TRUE(Child(dialog, "laLogonSettingsUserNameInfoText2")->isEnabled());
        EXPECT_TRUE(Child(dialog, "gbConnectionSettings")->isEnabled());
        EXPECT_TRUE(Child(dialog, "bnOK")->isEnabled());
        EXPECT_TRUE(vektest::SaveGalleryImage(&dialog, "subdialog-gateway-signed"));
    }
    {
        SCOPED_TRACE("refused");
        Connection conn;
        // The refused state comes from this global flag, not from the connection's values.
        signatureRejected = true;
        ConnectFromAnywhereDialog dialog;
        dialog.transferSettings(conn.config, true);
        EXPECT_FALSE(Child(dialog, "gbConnectionSettings")->isEnabled());
        EXPECT_FALSE(Child(dialog, "gbLogonSettings")->isEnabled());
        EXPECT_FALSE(Child(dialog, "bnOK")->isEnabled());
        EXPECT_TRUE(Child(dialog, "bnCancel")->isEnabled());
    }
}

// The user's click on No gateway must not reach the standard values when the dialog is rejected.
TEST(GatewayDialog, CancelLeavesTheStandardSettings) {
    Connection conn;
    conn.set("gatewayusagemethod", "1");
    conn.set("gatewayprofileusagemethod", "1");
    ConnectFromAnywhereDialog dialog;
    const int result = subdialogtest::RunLikeLogonDialog<ConnectFromAnywhereDialog>(
        dialog, conn.config, false, [](ConnectFromAnywhereDialog& d) {
            subdialogtest::ClickIndicator(Child(d, "rbConnectionSettingsNoGateway"));
        });
    // Rejected, so both standard values keep the 1 they were stored with.
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_EQ(conn.stored("gatewayusagemethod"), "1");
    EXPECT_EQ(conn.stored("gatewayprofileusagemethod"), "1");
    // The import hook has derived the dialog's own values already.
    EXPECT_EQ(conn.stored("VEKGatewayUsageMethod"), "2");
}

} // namespace
