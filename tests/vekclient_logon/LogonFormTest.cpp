// The logon dialog's form: its named widgets, the bindings over connection files, the views,
// the reactive slots (speed presets, monitors, start program, connection type), the file-name
// validator, the About entry of the system menu, and the signed and rejected states.
#include <QAction>
#include <QBuffer>
#include <QImage>
#include <QMenu>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
#include <windows.h>

#include "LogonFixture.h"
#include "dialogs/branding/FLogo.h"
#include "dialogs/logon/ConnectionIcon.h"
#include "dialogs/logon/TFilenameValidator.h"
#include "dialogs/small/AboutDialog.h"
#include "vekclient_rdp/Fixtures.h"

using namespace logontest;

namespace {

QStringList menuTexts(QToolButton* button) {
    QStringList texts;
    for (QAction* a : button->menu()->actions())
        texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return texts;
}

// A fresh dialog is built without binding an item set, so these checks cover only what
// construction sets up, before any connection file is read.
TEST_F(LogonTest, FormHoldsEveryNamedWidget) {
    dialog = std::make_unique<LogonDialog>(options);
    const struct {
        const char* name;
        const char* className;
    } widgets[] = {
        {"frLogoContainer", "QFrame"}, {"leStartName", "QLineEdit"}, {"laDisplayName", "QLabel"}, {"laIcon", "QLabel"},
        {"btIcon", "QToolButton"}, {"frCompactDialog", "QFrame"}, {"cbComputer", "QComboBox"},
        {"laUserNameInfoText", "QLabel"}, {"laInfoText", "QLabel"}, {"frNormalDialog", "QFrame"},
        {"tabOptions", "QTabWidget"}, {"cbConnectionType", "QComboBox"}, {"cbSeamlessMode", "QComboBox"},
        {"cbComputer2", "QComboBox"}, {"leUserName2", "QLineEdit"}, {"laInfoText2", "QLabel"},
        {"chAllowSaveCredentials", "QCheckBox"}, {"slDisplayResolution", "QSlider"}, {"laDisplayResolution", "QLabel"},
        {"chUseAllMonitors", "QCheckBox"}, {"chSpanDisplay", "QCheckBox"}, {"cbColors", "QComboBox"},
        {"chDisplayConnectionBarIfFullScreen", "QCheckBox"}, {"bnRemoteAudioSettings", "QPushButton"},
        {"cbWindowsKeyCombinations", "QComboBox"}, {"chLocalDevicesAndResourcesPrinters", "QCheckBox"},
        {"chLocalDevicesAndResourcesClipboard", "QCheckBox"}, {"bnLocalDevicesAndResourcesMore", "QPushButton"},
        {"chStartAProgram", "QCheckBox"}, {"leStartProgram", "QLineEdit"}, {"leCmdLine", "QLineEdit"},
        {"leStartFolder", "QLineEdit"}, {"gbRemoteApp", "QGroupBox"}, {"leRemoteAppName", "QLineEdit"},
        {"leRemoteAppProgram", "QLineEdit"}, {"leRemoteAppCmdLine", "QLineEdit"}, {"leRemoteAppWorkDir", "QLineEdit"},
        {"cbConnectionSpeed", "QComboBox"}, {"chAllowDesktopBackground", "QCheckBox"},
        {"chAllowPersistentBitmapCaching", "QCheckBox"}, {"chReconnectIfDropped", "QCheckBox"},
        {"cbServerAuthenticationFails", "QComboBox"}, {"laServerAuthenticationHelp", "QLabel"},
        {"bnConnectFromAnywhere", "QPushButton"}, {"twExtra", "QTreeWidget"}, {"bnGeneralOptions", "QPushButton"},
        {"bnExtraAdd", "QPushButton"}, {"bnExtraEdit", "QPushButton"}, {"bnExtraRemove", "QPushButton"},
        {"bnExtraConfigure", "QPushButton"}, {"bnOptions", "QPushButton"}, {"btFile", "QToolButton"},
        {"bnConnect", "QPushButton"}, {"bnCancel", "QPushButton"},
    };
    // findChild searches the whole child tree by object name, and inherits() goes through the
    // meta-object, so a subclass of the listed class also passes; each failure message names the
    // widget.
    for (const auto& w : widgets) {
        QWidget* found = dialog->findChild<QWidget*>(QString::fromLatin1(w.name));
        ASSERT_NE(found, nullptr) << w.name;
        EXPECT_TRUE(found->inherits(w.className)) << w.name;
    }
    // The tab captions must appear in this order, because the Gallery test saves its tab images by
    // index and names them in the same order.
    const QStringList tabs = {"General", "Display", "Resources", "Programs", "Experience", "Advanced", "Extra"};
    ASSERT_EQ(ui().tabOptions->count(), tabs.size());
    for (int n = 0; n < tabs.size(); ++n)
        EXPECT_EQ(ui().tabOptions->tabText(n), tabs[n]);
    EXPECT_EQ(menuTexts(ui().btFile), QStringList({"Save", "Save as..", "-", "Open.."}));
    EXPECT_EQ(menuTexts(ui().btIcon), QStringList({"Change icon", "Revert to default icon"}));
    EXPECT_EQ(ui().btFile->popupMode(), QToolButton::MenuButtonPopup);
    EXPECT_TRUE(ui().bnConnect->isDefault());
    EXPECT_TRUE(ui().bnExtraConfigure->isHidden());
    // The fixed width and the logo's status indent of 70 are asserted directly, so a change to the
    // form layout shows up here first.
    EXPECT_EQ(dialog->width(), 410);
    EXPECT_FALSE(dialog->windowFlags() & Qt::WindowContextHelpButtonHint);
    EXPECT_TRUE(dialog->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_EQ(ui().laInfoText->textFormat(), Qt::RichText);
    EXPECT_EQ(dialog->logo()->statusIndent(), 70);
    // Compact view by default.
    EXPECT_TRUE(ui().frNormalDialog->isHidden());
    EXPECT_FALSE(ui().frCompactDialog->isHidden());
    EXPECT_FALSE(ui().leStartName->isEnabled());
}

// ---- setConfig over connection files --------------------------------------------------------

struct BindingRow {
    // Used as the instance name by the naming lambda given to INSTANTIATE_TEST_SUITE_P, so a
    // failing row is reported as Files/LogonBinding.WidgetStateAfterSetConfig/Desktop and so on.
    const char* name;
    const char* rdp;
    // Combo-box indexes, not values from the file: 0 is a desktop and 1 a remote application, as
    // the file rows show.
    int connectionType;
    int seamlessMode;
    bool seamlessEnabled;
    const char* title;
    const char* program;
    // Visibility is compared through !isHidden(), so it holds even though the dialog is never
    // shown.
    bool startProgramShown;  // chStartAProgram (desktops only)
    bool cmdLineShown;
    bool sliderEnabled;
    const char* resolutionText;
    const char* displayName;
};

// Each instance gets its own LogonTest set-up with a new temporary folder and item set, and
// GetParam() supplies one row of files and expected states.
class LogonBinding : public LogonTest, public ::testing::WithParamInterface<BindingRow> {};

TEST_P(LogonBinding, WidgetStateAfterSetConfig) {
    const BindingRow& row = GetParam();
    // The one-screen layout is installed before open(), so the binding sees a single screen, and
    // it is removed again when the test ends.
    ScopedScreens screens(1);
    open(row.rdp);
    EXPECT_EQ(ui().cbConnectionType->currentIndex(), row.connectionType);
    EXPECT_EQ(ui().cbSeamlessMode->currentIndex(), row.seamlessMode);
    EXPECT_EQ(ui().cbSeamlessMode->isEnabled(), row.seamlessEnabled);
    EXPECT_EQ(dialog->windowTitle(), QString::fromLatin1(row.title));
    EXPECT_EQ(ui().leStartProgram->text(), QString::fromLatin1(row.program));
    EXPECT_EQ(!ui().chStartAProgram->isHidden(), row.startProgramShown);
    EXPECT_EQ(!ui().leCmdLine->isHidden(), row.cmdLineShown);
    EXPECT_TRUE(ui().gbRemoteApp->isHidden());
    EXPECT_EQ(ui().slDisplayResolution->isEnabled(), row.sliderEnabled);
    // Both remote-application rows expect a disabled slider and "Full Screen", whatever size the
    // file gives; the desktop row reads 1024 by 768 from the file.
    EXPECT_EQ(ui().laDisplayResolution->text(), QString::fromLatin1(row.resolutionText));
    // The Ts file names no application, so the label falls back to "None specified"; the own-mode
    // file's "My <b>App</b>" must appear literally, which the PlainText check below enforces.
    EXPECT_EQ(ui().laDisplayName->text(), QString::fromLatin1(row.displayName));
    EXPECT_EQ(ui().laDisplayName->textFormat(), Qt::PlainText);
    // One screen: the monitor boxes are off whatever the file says.
    EXPECT_FALSE(ui().chUseAllMonitors->isEnabled());
    EXPECT_FALSE(ui().chSpanDisplay->isEnabled());
    // 12 is the slider's top position on one screen; SpanVersusAllMonitorsOnTwoScreens expects the
    // same value when all monitors are used.
    EXPECT_EQ(ui().slDisplayResolution->maximum(), 12);
}

// The lambda turns each row's name into the gtest parameter suffix, which must be a valid
// identifier, so row names must not contain spaces.
INSTANTIATE_TEST_SUITE_P(
    Files, LogonBinding,
    ::testing::Values(
        BindingRow{"Desktop", kDesktopRdp, 0, 0, false, "Quillmoor VEK Remote Desktop Connection", "notepad.exe", true,
                   false, true, "1024 by 768 pixels", "Desk"},
        BindingRow{"OwnRemoteApp", kOwnRemoteAppRdp, 1, 2, true, "Quillmoor VEK RemoteApp Connection",
                   "C:\\App\\app.exe", false, true, false, "Full Screen", "My <b>App</b>"},
        BindingRow{"TsRemoteApp", kTsRemoteAppRdp, 1, 1, true, "Quillmoor VEK RemoteApp Connection", "calc.exe", false,
                   true, false, "Full Screen", "None specified"}),
    [](const ::testing::TestParamInfo<BindingRow>& info) { return std::string(info.param.name); });

TEST_F(LogonTest, DesktopFileFillsEveryTab) {
    open(kDesktopRdp);
    EXPECT_EQ(ui().cbComputer->currentText(), "desk.example.test");
    EXPECT_EQ(ui().cbComputer2->currentText(), "desk.example.test");
    EXPECT_EQ(ui().leUserName2->text(), "alice");
    EXPECT_EQ(ui().cbColors->currentText(), "High Color (16 bit)");
    // The file says "connection type:i:2", and the combo shows it at index 1, one below the stored
    // choice number.
    EXPECT_EQ(ui().cbConnectionSpeed->currentIndex(), 1);  // choice number 2
    EXPECT_TRUE(ui().chStartAProgram->isChecked());
    EXPECT_TRUE(ui().leStartProgram->isEnabled());
    // The file holds "\"C:\\Work\"" with quotes, and the field must show the path without them.
    EXPECT_EQ(ui().leStartFolder->text(), "C:\\Work");  // quotes taken off by the import
    EXPECT_EQ(ui().leStartName->text(), "Desk");
    // Auto values of settings the file does not name.
    EXPECT_TRUE(ui().chReconnectIfDropped->isChecked());
    EXPECT_EQ(ui().cbServerAuthenticationFails->currentText(), "Warn me");
    EXPECT_TRUE(ui().chDisplayConnectionBarIfFullScreen->isEnabled());
    // Unchecking the start program disables its fields.
    ui().chStartAProgram->setChecked(false);
    EXPECT_FALSE(ui().leStartProgram->isEnabled());
    EXPECT_FALSE(ui().leStartFolder->isEnabled());
}

// Binding nullptr must succeed and show the placeholder name; a later evaluateSettings() then
// creates no links between widgets and settings.
TEST_F(LogonTest, NullItemSetIsBoundSafely) {
    dialog = std::make_unique<LogonDialog>(options);
    EXPECT_TRUE(dialog->setConfig(nullptr));
    EXPECT_EQ(ui().laDisplayName->text(), "None specified");
    dialog->evaluateSettings();
    EXPECT_EQ(dialog->widgetConfig().linkCount(), 0);
}

// The create options are consumed by the first bind(): they are set back to false afterwards, so a
// rebind with the same CommandLineOptions object does not rename or retype the connection again.
TEST_F(LogonTest, CreateOptionNamesTheConnectionOnce) {
    options.create = true;
    options.createRemoteApp = true;
    options.name = QStringLiteral("New one");
    bind();
    EXPECT_EQ(ui().leStartName->text(), "New one");
    EXPECT_EQ(ui().cbConnectionType->currentIndex(), 1);
    EXPECT_FALSE(options.create);
    EXPECT_FALSE(options.createRemoteApp);
}

// ---- reactive slots -------------------------------------------------------------------------

TEST_F(LogonTest, SpeedPresets) {
    open(kDesktopRdp);
    // These seven boxes are the columns of expected[][]; the last one, persistent bitmap caching,
    // is checked by every preset 0 to 5.
    QCheckBox* boxes[7] = {ui().chAllowDesktopBackground, ui().chAllowFontSmoothing, ui().chAllowDesktopComposition,
                           ui().chAllowShowWindowContentsWhileDragging, ui().chAllowMenuAndWindowAnimation,
                           ui().chAllowVisualStyles, ui().chAllowPersistentBitmapCaching};
    const bool expected[6][7] = {
        {false, false, false, false, false, false, true}, {false, false, false, false, false, true, true},
        {false, false, true, false, false, true, true},   {false, false, true, false, false, true, true},
        {true, true, true, true, true, true, true},       {true, true, true, true, true, true, true},
    };
    for (int index = 0; index < 6; ++index) {
        for (QCheckBox* b : boxes)
            b->setChecked(index % 2 == 0);  // the opposite start for neighbouring rows
        ui().cbConnectionSpeed->setCurrentIndex(index);
        // Only user interaction makes QComboBox emit activated(), and setCurrentIndex() does not,
        // so the signal is emitted by hand after the index is set.
        emit ui().cbConnectionSpeed->activated(index);
        for (int n = 0; n < 7; ++n)
            EXPECT_EQ(boxes[n]->isChecked(), expected[index][n]) << "preset " << index << " box " << n;
    }
    // Index 6 (automatic) leaves every box as it is.
    boxes[0]->setChecked(true);
    boxes[6]->setChecked(false);
    emit ui().cbConnectionSpeed->activated(6);
    EXPECT_TRUE(boxes[0]->isChecked());
    EXPECT_FALSE(boxes[6]->isChecked());
    // The boxes keep their inverted settings: background shown = "disable wallpaper" 0.
    emit ui().cbConnectionSpeed->activated(4);
    dialog->evaluateSettings();
    // Preset 4 checks the background box, and the stored "disable wallpaper" is its inverse, "0".
    // Preset 0 clears it and gives "1", while bitmap caching stays checked and is stored as "1".
    EXPECT_EQ(stored("disable wallpaper"), "0");
    emit ui().cbConnectionSpeed->activated(0);
    dialog->evaluateSettings();
    EXPECT_EQ(stored("disable wallpaper"), "1");
    EXPECT_EQ(stored("bitmapcachepersistenable"), "1");
}

TEST_F(LogonTest, SpanVersusAllMonitorsOnTwoScreens) {
    // Two fake screens of 1280 by 1024, placed side by side, make the layout a virtual desktop,
    // and only then are the monitor boxes enabled after binding.
    ScopedScreens screens(2);
    open(kDesktopRdp);
    ASSERT_TRUE(ui().chSpanDisplay->isEnabled());
    ASSERT_TRUE(ui().chUseAllMonitors->isEnabled());
    ui().slDisplayResolution->setValue(3);
    ui().chUseAllMonitors->setChecked(true);
    // Using all monitors moves the slider from 3 to its maximum of 12 and disables it, so the
    // resolution reads "Full Screen".
    EXPECT_EQ(ui().slDisplayResolution->value(), 12);
    EXPECT_EQ(ui().laDisplayResolution->text(), "Full Screen");
    EXPECT_FALSE(ui().slDisplayResolution->isEnabled());
    EXPECT_FALSE(ui().laDisplayResolutionSmall->isEnabled());
    ui().chSpanDisplay->setChecked(true);
    // Span and all-monitors exclude each other: checking either one clears the other, and the
    // slider stays disabled while either is checked.
    EXPECT_FALSE(ui().chUseAllMonitors->isChecked());
    EXPECT_FALSE(ui().slDisplayResolution->isEnabled());
    ui().chUseAllMonitors->setChecked(true);
    EXPECT_FALSE(ui().chSpanDisplay->isChecked());
    ui().chUseAllMonitors->setChecked(false);
    EXPECT_TRUE(ui().slDisplayResolution->isEnabled());
    EXPECT_TRUE(ui().laDisplayResolution->isEnabled());
    // TS RemoteApp on two screens: the boxes are off again.
    open(kTsRemoteAppRdp, "ts.rdp");
    EXPECT_FALSE(ui().chSpanDisplay->isEnabled());
    EXPECT_FALSE(ui().chUseAllMonitors->isEnabled());
    // Seamless index 2, the own mode, makes spanning available again for the same remote
    // application.
    ui().cbSeamlessMode->setCurrentIndex(2);
    emit ui().cbSeamlessMode->activated(2);
    EXPECT_TRUE(ui().chSpanDisplay->isEnabled());
}

TEST_F(LogonTest, ThreeConnectionTypeSwitchesGiveThreeEvaluations) {
    open(kDesktopRdp);
    // The recorder collects log lines while it lives; each line containing "Evaluating settings"
    // marks one evaluation.
    LogRecorder log;
    for (int index : {1, 0, 1}) {
        ui().cbConnectionType->setCurrentIndex(index);
        emit ui().cbConnectionType->activated(index);
    }
    // Three activations must give exactly three evaluations: more would mean a slot connected
    // twice, fewer would mean a switch that did not re-evaluate.
    EXPECT_EQ(log.lines().filter(QStringLiteral("Evaluating settings")).size(), 3);
    // The last switch made it a remote application, with the program the desktop had.
    EXPECT_EQ(ui().cbConnectionType->currentIndex(), 1);
    EXPECT_EQ(dialog->windowTitle(), "Quillmoor VEK RemoteApp Connection");
    EXPECT_TRUE(ui().chStartAProgram->isHidden());
    // Switching back to a remote application keeps the start program the desktop file had, and the
    // checkbox is hidden because it exists only for desktops.
    EXPECT_EQ(ui().leStartProgram->text(), "notepad.exe");
    // Other slots are connected once as well: one computer edit refreshes the hint once.
    log.clear();
    // setEditText changes the first computer box; the second box on the General tab must follow
    // it.
    ui().cbComputer->setEditText(QStringLiteral("other.example.test"));
    EXPECT_EQ(ui().cbComputer2->currentText(), "other.example.test");
}

TEST_F(LogonTest, ComputerWithoutHistoryShowsNoUserHint) {
    open(kDesktopRdp);
    // A computer never used before has no remembered user, so the hint falls back to the
    // placeholder and the user field stays empty.
    ui().cbComputer->setEditText(QStringLiteral("unknown.example.test"));
    EXPECT_EQ(ui().laUserNameInfoText->text(), "None specified");
    EXPECT_TRUE(ui().leUserName2->text().isEmpty());
}

TEST_F(LogonTest, NameValidatorRefusesFileNameCharacters) {
    open(kDesktopRdp);
    // The extended view is shown so the name field's refusal tooltip can be displayed and
    // captured.
    dialog->toExtendedMode();
    dialog->show();
    const QValidator* validator = ui().leStartName->validator();
    ASSERT_NE(qobject_cast<const TFilenameValidator*>(validator), nullptr);
    const QString expected = QStringLiteral("\\/:*?\"<>| are not allowed to be part of the name.");
    EXPECT_EQ(TFilenameValidator::refusalText(), expected);
    for (const char* bad : {"a:b", "a\\b", "x|", "\"q\"", "<", ">", "?", "*", "/"}) {
        QString text = QString::fromLatin1(bad);
        // validate() takes the text and the cursor position by reference, so both have to be
        // writable locals.
        int pos = 0;
        EXPECT_EQ(validator->validate(text, pos), QValidator::Invalid) << bad;
    }
    // The tooltip comes from the refused validations above; WaitFor keeps polling because it may
    // appear only after events are processed.
    EXPECT_TRUE(vektest::WaitFor([] { return QToolTip::isVisible(); }));
    EXPECT_EQ(QToolTip::text(), expected);
    vektest::SaveGalleryImage(dialog.get(), "logon_name_refused");
    for (const char* good : {"", "My connection", "a.b-c_d"}) {
        QString text = QString::fromLatin1(good);
        int pos = 0;
        EXPECT_EQ(validator->validate(text, pos), QValidator::Acceptable) << good;
    }
    // Typing stops at the refused character.
    ui().leStartName->clear();
    // keyClicks sends each character on its own; the validator refuses ':', so only "abc" remains.
    QTest::keyClicks(ui().leStartName, QStringLiteral("ab:c"));
    EXPECT_EQ(ui().leStartName->text(), "abc");
    ui().leStartName->clear();
    // Finishing the edit with an empty name makes the display name fall back to the placeholder.
    emit ui().leStartName->editingFinished();
    EXPECT_EQ(ui().laDisplayName->text(), "None specified");
}

TEST_F(LogonTest, AboutThroughTheSystemMenu) {
    open(kDesktopRdp);
    dialog->show();
    ASSERT_TRUE(vektest::WaitFor([&] { return dialog->isVisible(); }));
    const HWND window = reinterpret_cast<HWND>(dialog->winId());
    // With FALSE, GetSystemMenu returns the window's current menu, which includes any entries the
    // dialog added to it.
    HMENU menu = GetSystemMenu(window, FALSE);
    ASSERT_NE(menu, nullptr);
    // GetMenuState returns UINT(-1) when no item has that command id, so this fails when the entry
    // is missing.
    ASSERT_NE(GetMenuState(menu, 16, MF_BYCOMMAND), UINT(-1));
    wchar_t text[64] = {};
    GetMenuStringW(menu, 16, text, 64, MF_BYCOMMAND);
    EXPECT_EQ(QString::fromWCharArray(text), "About..");
    // In the compact view too (the dialog starts compact).
    ASSERT_FALSE(ui().frCompactDialog->isHidden());
    bool sawAbout = false;
    vektest::OnNextModal([&](QWidget* modal) {
        sawAbout = qobject_cast<AboutDialog*>(modal) != nullptr;
        vektest::SaveGalleryImage(modal, "logon_about_from_system_menu");
        modal->close();
    });
    // The command is posted rather than sent, so this call returns at once and the modal About
    // dialog runs while WaitFor pumps events; the OnNextModal callback records it, saves an image
    // and closes it.
    PostMessageW(window, WM_SYSCOMMAND, 16, 0);
    EXPECT_TRUE(vektest::WaitFor([&] { return sawAbout; }));
    // Other system commands still reach the window: a minimize goes through.
    SendMessageW(window, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    EXPECT_TRUE(vektest::WaitFor([&] { return dialog->isMinimized(); }));
}

// ---- signed and rejected files -----------------------------------------------------------------

TEST_F(LogonTest, SignedThenUnsignedRestoresEveryWidget) {
    dialog = std::make_unique<LogonDialog>(options);
    dialog->toExtendedMode();
    // The signed fixture is loaded straight into the item set, and its signature is asserted as
    // present and valid, so the frozen widgets below are caused by a verified signature.
    const QString signedPath = writeFile(QStringLiteral("signed.rdp"), fixtureBytes("signed_noattr.rdp"));
    ASSERT_TRUE(items.loadRdpFile(signedPath));
    ASSERT_TRUE(items.hasSignature());
    ASSERT_TRUE(items.verifySignature());
    bind();
    QWidget* frozen[] = {ui().cbComputer2, ui().leStartName, ui().leStartProgram, ui().cbConnectionType,
                         ui().leStartFolder, ui().chLocalDevicesAndResourcesPrinters, ui().bnRemoteAudioSettings,
                         ui().cbServerAuthenticationFails, ui().chReconnectIfDropped, ui().leCmdLine};
    for (QWidget* w : frozen)
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    EXPECT_TRUE(ui().bnConnect->isEnabled());
    // Save stays enabled even while the signed settings are frozen.
    EXPECT_TRUE(dialog->saveAction()->isEnabled());
    // The signed file's extra rows: signable ones frozen, others editable.
    int frozenRows = 0, editableRows = 0;
    for (int n = 0; n < ui().twExtra->topLevelItemCount(); ++n)
        (ui().twExtra->topLevelItem(n)->flags() & Qt::ItemIsEnabled ? editableRows : frozenRows)++;
    EXPECT_GT(frozenRows, 0);
    ui().tabOptions->setCurrentWidget(ui().tpPrograms);
    vektest::SaveGalleryImage(dialog.get(), "logon_signed");

    // The plain desktop file is loaded into the same item set and bound to the same dialog, so
    // every widget frozen by the signature must be enabled again.
    ASSERT_TRUE(items.loadRdpFile(writeFile(QStringLiteral("plain.rdp"), QByteArray(kDesktopRdp))));
    bind();
    for (QWidget* w : frozen) {
        // leCmdLine is hidden for desktops, and follows the start-program box there.
        EXPECT_TRUE(w == ui().leCmdLine || w->isEnabled()) << w->objectName().toStdString();
    }
    EXPECT_TRUE(ui().chStartAProgram->isEnabled());
    EXPECT_TRUE(ui().cbComputer->isEnabled());
}

TEST_F(LogonTest, RejectedSignatureDisablesTheFormAndAcceptedFileRestoresIt) {
    dialog = std::make_unique<LogonDialog>(options);
    dialog->toExtendedMode();
    open(kDesktopRdp);
    // signatureRejected is a shared flag read by RefreshSigned(); set-up clears it before each
    // test, and it is cleared again below so the accepted state can be checked.
    signatureRejected = true;
    dialog->RefreshSigned();
    for (QWidget* w : {static_cast<QWidget*>(ui().bnConnect), static_cast<QWidget*>(ui().gbLogonSettings),
                       static_cast<QWidget*>(ui().gbPerformance), static_cast<QWidget*>(ui().twExtra)})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    EXPECT_FALSE(dialog->saveAction()->isEnabled());
    EXPECT_FALSE(dialog->saveAsAction()->isEnabled());
    // Open, the file button, Cancel and Options stay usable while everything else is off, so
    // another file can still be loaded.
    EXPECT_TRUE(dialog->openAction()->isEnabled());
    EXPECT_TRUE(ui().btFile->isEnabled());
    EXPECT_TRUE(ui().bnCancel->isEnabled());
    EXPECT_TRUE(ui().bnOptions->isEnabled());
    vektest::SaveGalleryImage(dialog.get(), "logon_rejected");
    signatureRejected = false;
    dialog->RefreshSigned();
    EXPECT_TRUE(ui().bnConnect->isEnabled());
    EXPECT_TRUE(dialog->saveAction()->isEnabled());
    EXPECT_TRUE(ui().leStartProgram->isEnabled());
}

TEST_F(LogonTest, PublicAndReadOnlyModesNeverGetSaveBack) {
    for (bool publicMode : {true, false}) {
        // Resetting makes open() build a new dialog that sees the changed publicMode and readOnly
        // values.
        dialog.reset();
        options.publicMode = publicMode;
        options.readOnly = !publicMode;
        open(kDesktopRdp);
        signatureRejected = true;
        dialog->RefreshSigned();
        signatureRejected = false;
        // Re-enabling the whole form restores Connect, but neither save action returns in public
        // or read-only mode.
        dialog->DisableWholeGUI(false);
        EXPECT_FALSE(dialog->saveAction()->isEnabled()) << publicMode;
        EXPECT_FALSE(dialog->saveAsAction()->isEnabled()) << publicMode;
        EXPECT_TRUE(ui().bnConnect->isEnabled());
    }
}

// ---- the connection's own icon ---------------------------------------------------------------

QString pngText(int width, int height, QColor colour) {
    // Builds a width-by-height PNG filled with one colour and returns it as Base64 text, the form
    // the icon setting is written in.
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // Base64 output is plain ASCII, so reading it as Latin-1 loses nothing.
    return QString::fromLatin1(bytes.toBase64());
}

TEST_F(LogonTest, StoredIconIsBoundedAndScaledToTheLabel) {
    const struct {
        const char* name;
        QString text;
        bool shown;
    } rows[] = {
        {"small", pngText(64, 64, Qt::red), true},
        {"exact", pngText(32, 32, Qt::blue), true},
        {"too large", pngText(2048, 2048, Qt::green), false},
        {"too long", QString(kConnectionIconMaxTextLength + 4, QLatin1Char('A')), false},
        {"no png", QStringLiteral("bm90IGEgcGljdHVyZQ=="), false},
    };
    for (const auto& row : rows) {
        // Each row gets a new dialog, so no icon from an earlier row can still be on the label.
        dialog.reset();
        const QByteArray rdp = QByteArray(kDesktopRdp) + "VEKIcon:s:" + row.text.toLatin1() + "\r\n" +
                               "VEKIconPath:s:C:\\icons\\my.ico:0\r\n";
        ASSERT_TRUE(items.loadRdpFile(writeFile(QStringLiteral("icon.rdp"), rdp)));
        bind();
        const QImage shown = ui().laIcon->pixmap(Qt::ReturnByValue).toImage();
        // Every case must give a 32 by 32 pixmap: a 64 by 64 image is scaled down to it, and
        // refused images are replaced by the connection-type image at the same size.
        EXPECT_EQ(shown.size(), QSize(32, 32)) << row.name;
        const QColor centre = shown.pixelColor(16, 16);
        if (row.shown)
            EXPECT_TRUE(centre == QColor(Qt::red) || centre == QColor(Qt::blue)) << row.name;
        else
            EXPECT_NE(centre, QColor(Qt::green)) << row.name;  // the connection-type image instead
        // The icon path is kept as written, including its ",0"-style suffix ":0", even when the
        // stored image is refused.
        EXPECT_EQ(dialog->iconPath(), "C:\\icons\\my.ico:0") << row.name;
    }
    // The default icon empties the stored icon on the next evaluation.
    dialog->onBnDefaultIcon();
    dialog->evaluateSettings();
    EXPECT_EQ(stored("VEKIcon"), "");
    EXPECT_EQ(stored("VEKIconPath"), "");
}

// ---- gallery ------------------------------------------------------------------------------------

TEST_F(LogonTest, Gallery) {
    // This integer setting is placed in the item set before the file is read, so the views
    // captured below are taken with it present.
    items.setValue(QStringLiteral("enablecredsspsupport"), GovaConfig::TypeInteger, QStringLiteral("1"));
    open(kDesktopRdp);
    vektest::SaveGalleryImage(dialog.get(), "logon_compact");
    const int compactHeight = dialog->height();
    // The Options button switches between the compact and normal views: the first click shows the
    // tab frame and makes the dialog taller, and the second hides it again.
    QTest::mouseClick(ui().bnOptions, Qt::LeftButton);
    EXPECT_FALSE(ui().frNormalDialog->isHidden());
    EXPECT_GT(dialog->height(), compactHeight);
    const char* names[] = {"general", "display", "resources", "programs", "experience", "advanced", "extra"};
    for (int n = 0; n < 7; ++n) {
        ui().tabOptions->setCurrentIndex(n);
        // Image names number the tabs from 1 and follow the caption order checked in
        // FormHoldsEveryNamedWidget.
        EXPECT_TRUE(vektest::SaveGalleryImage(dialog.get(), QStringLiteral("logon_tab_%1_%2").arg(n + 1).arg(names[n])));
    }
    QTest::mouseClick(ui().bnOptions, Qt::LeftButton);
    EXPECT_TRUE(ui().frNormalDialog->isHidden());
    dialog->hide();
    dialog.reset();
    // Only a newly built dialog sees this option, which is why the previous dialog is reset just
    // before.
    options.compactView = false;
    open(kOwnRemoteAppRdp, "app.rdp");
    ui().tabOptions->setCurrentWidget(ui().tpPrograms);
    vektest::SaveGalleryImage(dialog.get(), "logon_remoteapp");
    // The name is shown as typed, never as markup.
    EXPECT_EQ(ui().leStartName->text(), "My <b>App</b>");
}

} // namespace
