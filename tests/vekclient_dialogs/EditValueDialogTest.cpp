// The value editor: the checks against the registration, edit and add modes.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "app/settings/Items.h"
#include "dialogs/values/EditValueDialog.h"
#include "qt/QtTestApp.h"

namespace {

using GovaConfig::Items;

// The registry text each test loads: a ":Category:Test" line, then one setting per line whose
// option field (truefalse, rgb, min/max/extra, an empty field, default=, auto=, hide, signable)
// decides which check, prefill or filter the tests below expect.
const char kRegistry[] =
    ":Category:Test\n"
    "Flag:flag:i:vek:3:truefalse:A switch\n"
    "Colour:colour:i:vek:4:rgb:A colour\n"
    "Ranged:ranged:i:vek:5:min=1,max=10,extra=-1:A number with a special value\n"
    "Plain:plain:i:vek:5::A number without range\n"
    "Text:text:s:vek:6::Free <b>text</b>\n"
    "Defaulted:defaulted:i:vek:2:default=42:Has a default\n"
    "Automatic:automatic:s:vek:2:auto=abc:Has an auto value\n"
    "Hidden:hidden:i:vek:2:hide:Never offered\n"
    "Signable:signable:s:vek:2:signable:Covered by a signature\n";

// Gives each test its own Items loaded from kRegistry, so a value or signature set in one test
// never reaches another; item() looks a registration up by the first field of its line, as in
// "Ranged".
struct Registered {
    Items items;
    Registered() { items.loadRegistryText(kRegistry); }
    const GovaConfig::RegistrationItem* item(const char* name) { return items.findByName(name); }
};

// Calls the static checkValue directly, with no dialog; an empty error string means the input is
// accepted. For Ranged, 1 to 10 and the extra -1 pass, while 0, 11 and an empty input all get the
// same range message.
TEST(EditValueDialog, ChecksTable) {
    vektest::TestApp();
    Registered r;
    struct Row { const char* name; const char* input; const char* error; };
    const QString range = "Value must be an integer between 1 and 10 or -1.";
    // Plain has no range in its line, so it is expected to be held to 0..65535. Colour takes the
    // 0x and # prefixes and hex digits in either case, but refuses a colour name.
    const Row rows[] = {
        {"Flag", "1", ""},
        {"Flag", "0", ""},
        {"Flag", "true", "Value must be 0 (off, disabled) or 1 (on, enabled)."},
        {"Flag", "2", "Value must be 0 (off, disabled) or 1 (on, enabled)."},
        {"Colour", "0x00FF7f", ""},
        {"Colour", "#102030", ""},
        {"Colour", "red",
         "Value must be a color in this format: 0xRRGGBB ,where R,G,B are hex digits.\n"},
        {"Ranged", "-1", ""},
        {"Ranged", "10", ""},
        {"Ranged", "1", ""},
        {"Ranged", "0", "Value must be an integer between 1 and 10 or -1."},
        {"Ranged", "11", "Value must be an integer between 1 and 10 or -1."},
        {"Ranged", "", "Value must be an integer between 1 and 10 or -1."},
        {"Plain", "0", ""},
        {"Plain", "65535", ""},
        {"Plain", "65536", "Value must be an integer between 0 and 65535."},
        {"Plain", "-1", "Value must be an integer between 0 and 65535."},
        // Read back as 0 later: group separators and other locales' digits are refused.
        {"Plain", "1,000", "Value must be an integer between 0 and 65535."},
        {"Plain", "1.000", "Value must be an integer between 0 and 65535."},
        {"Text", "anything at all", ""},
    };
    // The name and input streamed after the check tell which row failed, since every row runs
    // through this one EXPECT_EQ.
    for (const Row& row : rows)
        EXPECT_EQ(EditValueDialog::checkValue(r.item(row.name), row.input), QString(row.error))
            << row.name << " " << row.input;
}

// setupEdit takes the setting's name, its current value and its registration. After it the test
// expects mode() to report 1 and the title "Edit value..".
TEST(EditValueDialog, EditModeRefusesThenAccepts) {
    vektest::TestApp();
    Registered r;
    EditValueDialog dialog;
    dialog.setupEdit("Ranged", "5", r.items.findByName("Ranged"));
    EXPECT_EQ(dialog.mode(), 1);
    EXPECT_EQ(dialog.windowTitle(), "Edit value..");
    // In edit mode the setting is fixed, so the combo box is hidden and the laSettingInfo label
    // names it instead. isVisibleTo is used because the dialog itself is never shown.
    EXPECT_FALSE(dialog.findChild<QComboBox*>("cbSetting")->isVisibleTo(&dialog));
    EXPECT_EQ(dialog.findChild<QLabel*>("laSettingInfo")->text(), "Ranged");
    auto* edit = dialog.findChild<QLineEdit*>("leValue");
    // The current value starts selected, so typing replaces it.
    EXPECT_EQ(edit->selectedText(), "5");
    // The help names the setting in bold, gives the kind ("Number" for this "i" line), the version
    // field and the description.
    EXPECT_EQ(dialog.findChild<QLabel*>("laHelp")->text(),
              "<b>Ranged</b> (Number)<br>Version: 5<br>Description: A number with a special value");
    vektest::SaveGalleryImage(&dialog, "value-editor-edit");

    edit->setText("11");
    QString boxTitle, boxText;
    // OnNextModal runs this lambda on the next modal window, here the error box. Closing it lets
    // the OK click return, and the captured title and text are checked afterwards.
    vektest::OnNextModal([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        boxTitle = w->windowTitle();
        boxText = box ? box->text() : QString();
        if (box)
            vektest::SaveGalleryImage(box, "value-editor-error");
        w->close();
    });
    // "11" is outside 1..10 and is not the extra -1, so OK shows the error and leaves the dialog
    // open with result 0.
    QTest::mouseClick(dialog.findChild<QPushButton*>("bnOK"), Qt::LeftButton);
    EXPECT_EQ(boxTitle, "Error");
    EXPECT_EQ(boxText, "Value must be an integer between 1 and 10 or -1.");
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), 0);
    // -1 is the registered extra value, so the same click now accepts and value() returns it.
    edit->setText("-1");
    QTest::mouseClick(dialog.findChild<QPushButton*>("bnOK"), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.value(), "-1");
}

TEST(EditValueDialog, AddModeListAndPrefill) {
    vektest::TestApp();
    Registered r;
    // A stored flag takes Flag out of the add list.
    r.items.setValue("flag", GovaConfig::TypeInteger, "1");
    EditValueDialog dialog;
    // setupAdd returns true while at least one setting can still be offered.
    ASSERT_TRUE(dialog.setupAdd(&r.items));
    EXPECT_EQ(dialog.windowTitle(), "Add value..");
    auto* combo = dialog.findChild<QComboBox*>("cbSetting");
    QStringList offered;
    // The combo's texts, in order, are compared with registry order minus Flag (stored) and Hidden
    // (hide).
    for (int i = 0; i < combo->count(); ++i)
        offered << combo->itemText(i);
    // Stored and hidden settings are not offered; the list names category and setting.
    EXPECT_EQ(offered, (QStringList{"Test.Colour", "Test.Ranged", "Test.Plain", "Test.Text",
                                    "Test.Defaulted", "Test.Automatic", "Test.Signable"}));
    EXPECT_EQ(dialog.currentItem()->name(), "Colour");
    auto* edit = dialog.findChild<QLineEdit*>("leValue");
    // setCurrentIndex does not call the dialog's slot, so the helper calls onCbSettingActivated
    // itself, as a user's choice would.
    auto activate = [&](int index) {
        combo->setCurrentIndex(index);
        dialog.onCbSettingActivated(index);
    };
    // Index 4 is Defaulted and is prefilled with 42 from default=. Index 5 is Automatic and gets
    // abc from auto=. Index 3 is Text, which has neither and is left empty.
    activate(4);
    EXPECT_EQ(edit->text(), "42");
    activate(5);
    EXPECT_EQ(edit->text(), "abc");
    activate(3);
    EXPECT_EQ(edit->text(), "");
    // Markup in a description is shown as text.
    EXPECT_TRUE(dialog.findChild<QLabel*>("laHelp")->text().contains("Free &lt;b&gt;text&lt;/b&gt;"));
    // 99 is past the combo's count, so currentItem stays on Text.
    dialog.onCbSettingActivated(99);  // outside the list: nothing changes
    EXPECT_EQ(dialog.currentItem()->name(), "Text");
    vektest::SaveGalleryImage(&dialog, "value-editor-add");

    // A signed file offers no signable setting; with nothing left the answer is false.
    Registered s;
    // A signature on the items removes signable settings from the add list. Nothing here depends
    // on what the signature text holds.
    s.items.setSignature("AQAB");
    EditValueDialog signedDialog;
    ASSERT_TRUE(signedDialog.setupAdd(&s.items));
    auto* signedCombo = signedDialog.findChild<QComboBox*>("cbSetting");
    for (int i = 0; i < signedCombo->count(); ++i)
        EXPECT_NE(signedCombo->itemText(i), "Test.Signable");
    Registered full;
    // Every setting except Hidden gets a value. Only the presence of a value matters for the list,
    // so the type passed is the same for all. With nothing left to offer, setupAdd returns false.
    for (const char* key : {"flag", "colour", "ranged", "plain", "text", "defaulted",
                            "automatic", "signable"})
        full.items.setValue(key, GovaConfig::TypeString, "1");
    EditValueDialog none;
    EXPECT_FALSE(none.setupAdd(&full.items));
}

} // namespace
