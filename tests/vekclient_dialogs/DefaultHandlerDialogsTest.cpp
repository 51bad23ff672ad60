// The options dialog and the start-up question: what they show and what they store as
// "DefaultHandler" in the client's per-user settings (a private prefix's registry).
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <gtest/gtest.h>

#include "app/settings/AppSettings.h"
#include "dialogs/options/AskDefaultDialog.h"
#include "dialogs/options/OptionsDialog.h"
#include "qt/QtTestApp.h"
#include "vekclient_util/RecordingShell.h"

namespace {

// The stored value itself, as the registry holds it; "" when there is none.
QString StoredDefaultHandler() {
    QSettings s("HKEY_CURRENT_USER\\Software\\Quillmoor\\VEK-TSC", QSettings::NativeFormat);
    return s.contains("DefaultHandler") ? s.value("DefaultHandler").toString() : QString();
}

void ClearDefaultHandler() {
    QSettings s("HKEY_CURRENT_USER\\Software\\Quillmoor\\VEK-TSC", QSettings::NativeFormat);
    s.remove("DefaultHandler");
    s.sync();
}

// Runs the question and answers it with the given action.
bool Ask(const std::function<void(AskDefaultDialog*)>& answer, const QString& image = QString()) {
    AskDefaultDialog dialog;
    dialog.setWindowTitle("Information");
    vektest::OnNextModal([&](QWidget* w) {
        auto* d = qobject_cast<AskDefaultDialog*>(w);
        ASSERT_NE(d, nullptr);
        if (!image.isEmpty())
            vektest::SaveGalleryImage(d, image);
        answer(d);
    });
    return dialog.ask("VEK Connection currently is not the default for .rdp files.\nDo you want "
                      "to set it as your default handler now?");
}

TEST(AskDefaultDialog, AnswersAndWhatIsStored) {
    vektest::TestApp();
    ClearDefaultHandler();
    auto click = [](const char* name, bool notAgain) {
        return [name, notAgain](AskDefaultDialog* d) {
            d->findChild<QCheckBox*>("chNotAgain")->setChecked(notAgain);
            QTest::mouseClick(d->findChild<QPushButton*>(name), Qt::LeftButton);
        };
    };
    EXPECT_FALSE(Ask(click("bnNo", true), "ask-default-handler"));
    EXPECT_FALSE(AppSettings::checkDefaultHandler(true));  // the next start does not ask
    EXPECT_TRUE(Ask(click("bnYes", false)));
    EXPECT_TRUE(AppSettings::checkDefaultHandler(false));
    EXPECT_TRUE(Ask(click("bnYes", true)));
    EXPECT_FALSE(AppSettings::checkDefaultHandler(true));
    // The title bar stores nothing and answers false.
    AppSettings::setCheckDefaultHandler(true);
    EXPECT_FALSE(Ask([](AskDefaultDialog* d) {
        d->findChild<QCheckBox*>("chNotAgain")->setChecked(true);
        d->close();
    }));
    EXPECT_TRUE(AppSettings::checkDefaultHandler(false));
}

TEST(OptionsDialog, ShowsTheStoredChoiceAndStoresOnClose) {
    vektest::TestApp();
    RecordingShell shell;  // Wine has no association service: the decisions go through the façade
    shell.isDefault = false;
    AppSettings::setCheckDefaultHandler(false);
    {
        OptionsDialog dialog;
        // A stored false shows unchecked, so Close does not turn it into true.
        EXPECT_FALSE(dialog.findChild<QCheckBox*>("chFAAsk")->isChecked());
        EXPECT_EQ(dialog.findChild<QLabel*>("laFAInfo")->text(),
                  "VEK RDC currently is not your default .rdp handler.");
        EXPECT_TRUE(dialog.findChild<QPushButton*>("bnFAMakeDefault")->isEnabled());
        vektest::SaveGalleryImage(&dialog, "options-not-default");
        QTest::mouseClick(dialog.findChild<QPushButton*>("bnClose"), Qt::LeftButton);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    EXPECT_FALSE(AppSettings::checkDefaultHandler(true));
    {
        OptionsDialog dialog;
        dialog.show();
        dialog.findChild<QCheckBox*>("chFAAsk")->setChecked(true);
        dialog.close();  // the title bar changes nothing
    }
    EXPECT_FALSE(AppSettings::checkDefaultHandler(true));
    {
        OptionsDialog dialog;
        shell.isDefault = true;  // what the association service answers after SetAppAsDefault
        QTest::mouseClick(dialog.findChild<QPushButton*>("bnFAMakeDefault"), Qt::LeftButton);
        EXPECT_TRUE(shell.calls.contains("setAppAsDefault:VEK Connection|.rdp"));
        EXPECT_EQ(dialog.findChild<QLabel*>("laFAInfo")->text(),
                  "VEK RDC currently is your default .rdp handler.");
        EXPECT_FALSE(dialog.findChild<QPushButton*>("bnFAMakeDefault")->isEnabled());
        dialog.findChild<QCheckBox*>("chFAAsk")->setChecked(true);
        vektest::SaveGalleryImage(&dialog, "options-default");
        QTest::mouseClick(dialog.findChild<QPushButton*>("bnClose"), Qt::LeftButton);
    }
    EXPECT_TRUE(AppSettings::checkDefaultHandler(false));
    EXPECT_FALSE(StoredDefaultHandler().isEmpty());  // stored, not the default answered
}

} // namespace
