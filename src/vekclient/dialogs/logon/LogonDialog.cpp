// The logon dialog's form, views, bindings and reactive slots.
#include "dialogs/logon/LogonDialog.h"

#include <QMenu>
#include <QSignalBlocker>
#include <windows.h>

#include "app/credentials/CredentialPrompt.h"
#include "app/credentials/SavedCredentials.h"
#include "app/log/LogCategory.h"
#include "app/settings/Items.h"
#include "app/startup/CommandLineOptions.h"
#include "app/util/Screens.h"
#include "app/util/TextFunctions.h"
#include "dialogs/branding/FLogo.h"
#include "dialogs/logon/ConnectionIcon.h"
#include "dialogs/resources/SignatureRejected.h"
#include "dialogs/logon/TFilenameValidator.h"
#include "dialogs/small/AboutDialog.h"
#include "ui_LogonDialog.h"

namespace {

// The About entry's system-menu command. nativeEvent masks wParam with 0xFFF0 before comparing,
// and that leaves 16 unchanged because its low four bits are zero.
constexpr UINT kAboutCommand = 16;
const QSize kIconSize(32, 32);
const char kNoneSpecified[] = "None specified";

// The rich header text beside the logo: remote picks the RemoteApp wording, anything else the
// Remote Desktop wording.
QString headerText(bool remote) {
    return remote ? QStringLiteral("<font color=#f00><b>VEK</b></font> RemoteApp<br><b><font size=4>Connection</font></b>")
                  : QStringLiteral("<font color=#f00><b>VEK</b></font> Remote Desktop<br><b><font size=4>Connection</font></b>");
}

} // namespace

// Builds the form, menus and header, connects every signal once and picks the compact or extended
// view from the command line. The About entry is added last, after the window flags are final.
// Settings are bound later, by setConfig.
LogonDialog::LogonDialog(CommandLineOptions& options, QWidget* parent)
    : QDialog(parent), ui(new Ui::LogonDialog), options_(options) {
    ui->setupUi(this);
    // Must be false before the view is chosen below: showView calls RefreshSigned, and a rejected
    // state would disable the whole form.
    signatureRejected = false;

    auto* fileMenu = new QMenu(ui->btFile);
    // Save and Save as are kept as members because DisableWholeGUI turns them on only when saving
    // is allowed.
    actionSave_ = fileMenu->addAction(QStringLiteral("Save"), this, &LogonDialog::onBnConnectionSettingsSave);
    actionSaveAs_ = fileMenu->addAction(QStringLiteral("Save as.."), this, &LogonDialog::onBnConnectionSettingsSaveAs);
    fileMenu->addSeparator();
    actionOpen_ = fileMenu->addAction(QStringLiteral("Open.."), this, &LogonDialog::onBnConnectionSettingsOpen);
    ui->btFile->setMenu(fileMenu);
    // Clicking the main part of the button saves at once (connected in connectSignals); the arrow
    // opens the menu.
    ui->btFile->setPopupMode(QToolButton::MenuButtonPopup);
    auto* iconMenu = new QMenu(ui->btIcon);
    iconMenu->addAction(QStringLiteral("Change icon"), this, &LogonDialog::onBnChangeIcon);
    iconMenu->addAction(QStringLiteral("Revert to default icon"), this, &LogonDialog::onBnDefaultIcon);
    ui->btIcon->setMenu(iconMenu);
    ui->btIcon->setPopupMode(QToolButton::MenuButtonPopup);
    // The application logo is the default until setConfig finds an icon in the file or falls back
    // to the connection-type picture.
    ui->laIcon->setPixmap(QPixmap(QStringLiteral(":/images/images/AppLogo.png")).scaled(kIconSize));

    // Drops the help button, adds minimize and keeps a fixed frame. Because the width is fixed at
    // 410, adjustSize in showView can change only the height.
    setWindowFlags((windowFlags() & ~Qt::WindowContextHelpButtonHint) | Qt::WindowMinimizeButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFixedWidth(410);

    connectSignals();
    ui->bnExtraConfigure->hide();

    // The header is created inside the container and then added to the container's own layout. The
    // logo rectangle ends at x 68, inside the 70-pixel text indent.
    logo_ = new FLogo(ui->frLogoContainer);
    logo_->attachTo(ui->frLogoContainer);
    logo_->setLogo(QStringLiteral(":/images/resources/logo.svg"), QRectF(5, 2, 63, 58));
    logo_->setStatusText(headerText(false), 70);

    ui->laInfoText->setTextFormat(Qt::RichText);
    ui->laInfoText2->setTextFormat(Qt::RichText);
    // Names and user names come from connection files and the history: never markup.
    ui->laDisplayName->setTextFormat(Qt::PlainText);
    ui->laUserNameInfoText->setTextFormat(Qt::PlainText);
    ui->twExtra->setRootIsDecorated(false);

    // The starting view comes from the command line. Either call reaches RefreshSigned while no
    // settings are bound yet.
    if (options_.compactView)
        toCompactMode();
    else
        toExtendedMode();
    ui->tabOptions->setCurrentIndex(0);
    ui->leStartName->setValidator(new TFilenameValidator(ui->leStartName));
    insertAboutMenuEntry();
}

LogonDialog::~LogonDialog() { delete ui; }

// Every signal is connected here, once: binding again (a connection-type change, Open) must not
// multiply the handlers.
void LogonDialog::connectSignals() {
    connect(ui->bnGeneralOptions, &QPushButton::clicked, this, &LogonDialog::onBnGeneralOptions);
    connect(ui->bnOptions, &QPushButton::clicked, this, &LogonDialog::onBnOptions);
    connect(ui->bnConnect, &QPushButton::clicked, this, &LogonDialog::onBnConnect);
    connect(ui->btFile, &QToolButton::clicked, this, &LogonDialog::onBnConnectionSettingsSave);
    connect(ui->bnRemoteAudioSettings, &QPushButton::clicked, this, &LogonDialog::onBnRemoteAudioSettings);
    connect(ui->bnLocalDevicesAndResourcesMore, &QPushButton::clicked, this,
            &LogonDialog::onBnLocalDevicesAndResourcesMore);
    connect(ui->bnConnectFromAnywhere, &QPushButton::clicked, this, &LogonDialog::onBnConnectFromAnywhere);
    connect(ui->twExtra, &QTreeWidget::customContextMenuRequested, this, &LogonDialog::onTwExtraContextMenu);
    connect(ui->twExtra, &QTreeWidget::itemSelectionChanged, this, &LogonDialog::onTwExtraSelectionChanged);
    connect(ui->twExtra, &QTreeWidget::itemDoubleClicked, this, &LogonDialog::onTwExtraItemDoubleClicked);
    connect(ui->bnExtraAdd, &QPushButton::clicked, this, &LogonDialog::onBnExtraAdd);
    connect(ui->bnExtraEdit, &QPushButton::clicked, this, &LogonDialog::onBnExtraEdit);
    connect(ui->bnExtraRemove, &QPushButton::clicked, this, &LogonDialog::onBnExtraRemove);
    connect(ui->btIcon, &QToolButton::clicked, this, &LogonDialog::onBnChangeIcon);
    connect(ui->bnCancel, &QPushButton::clicked, this, &QDialog::close);
    connect(ui->leStartName, &QLineEdit::editingFinished, this, &LogonDialog::onLeStartNameEditingFinished);

    // Both computer boxes are mirrored by these slots, on typed edits and on list picks alike.
    connect(ui->cbComputer, &QComboBox::editTextChanged, this, &LogonDialog::onCBComputerChanged);
    connect(ui->cbComputer, &QComboBox::textActivated, this,
            &LogonDialog::onCBComputerChanged);
    connect(ui->cbComputer2, &QComboBox::editTextChanged, this, &LogonDialog::onCBComputer2Changed);
    connect(ui->cbComputer2, &QComboBox::textActivated, this,
            &LogonDialog::onCBComputer2Changed);
    // Both info labels show the same credentials hint, so the edit and delete links of either one
    // reach the same handler.
    connect(ui->laInfoText, &QLabel::linkActivated, this, &LogonDialog::onCredsLinkActivated);
    connect(ui->laInfoText2, &QLabel::linkActivated, this, &LogonDialog::onCredsLinkActivated);
    connect(ui->slDisplayResolution, &QSlider::valueChanged, this, &LogonDialog::onSlDisplayResolution_valueChanged);
    connect(ui->chStartAProgram, &QCheckBox::stateChanged, this, &LogonDialog::onChStartAProgram_stateChanged);
    // activated fires only on a user choice, so when setConfig sets the index in code, the dialog
    // is not rebound again.
    connect(ui->cbConnectionType, QOverload<int>::of(&QComboBox::activated), this,
            &LogonDialog::onCbConnectionType_activated);
    connect(ui->cbSeamlessMode, QOverload<int>::of(&QComboBox::activated), this,
            &LogonDialog::onCbSeamlessMode_activated);
    connect(ui->cbConnectionSpeed, QOverload<int>::of(&QComboBox::activated), this,
            &LogonDialog::onCbConnectionSpeed_activated);
    connect(ui->chSpanDisplay, &QCheckBox::stateChanged, this, &LogonDialog::onDisplayOption1);
    connect(ui->chUseAllMonitors, &QCheckBox::stateChanged, this, &LogonDialog::onDisplayOption2);
}

// The window flags are final here; changing them later would make a new native window without
// the entry. The entry is looked up by its command so that it is never added twice.
void LogonDialog::insertAboutMenuEntry() {
    // winId creates the native window if there is none yet, so the system menu exists to be
    // changed.
    const HWND window = reinterpret_cast<HWND>(winId());
    HMENU menu = GetSystemMenu(window, FALSE);
    if (!menu)
        return;
    // GetMenuState yields UINT(-1) only when no item has the command.
    if (GetMenuState(menu, kAboutCommand, MF_BYCOMMAND) != UINT(-1))
        return;
    // Inserted before the item at position 6 of the system menu; the existing items keep their
    // order.
    InsertMenuW(menu, 6, MF_BYPOSITION | MF_STRING, kAboutCommand, L"About..");
}

// Picks the About command out of the raw Windows messages. Every other message and every other
// event type goes on to QDialog.
bool LogonDialog::nativeEvent(const QByteArray& eventType, void* message, long* result) {
    if (eventType == "windows_generic_MSG") {
        const MSG* msg = static_cast<const MSG*>(message);
        // The system uses the low four bits of wParam for itself, so only the masked value is
        // compared with the command.
        if (msg->message == WM_SYSCOMMAND && (msg->wParam & 0xFFF0) == kAboutCommand) {
            onBnAbout();
            *result = 0;
            return true;
        }
    }
    return QDialog::nativeEvent(eventType, message, result);
}

// With no items bound this returns the not-set marker, so tests such as == "1" or == "0" are false
// before setConfig has run.
QString LogonDialog::setting(const QString& key) const {
    const GovaConfig::Items* items = config_.items();
    return items ? items->value(key) : GovaConfig::notSetMarker();
}

// Binds the dialog to a settings set and fills every widget from it. The order is: history, links,
// hooks, icons, type-dependent enables, toWidgets, then the handlers that derive labels and
// enables from stored values. It runs again on each user change of connection type, so the
// creation values are cleared after their first use. With null items it skips the linking but
// still copies and refreshes. It returns true on every path.
bool LogonDialog::setConfig(GovaConfig::Items* items) {
    // Reloaded on each bind, so the computer list and the user-name hints reflect the current
    // history.
    history_.load();
    config_.setItems(items);
    if (items) {
        // The command line's creation values are written once and then cleared, so a later rebind
        // caused by a connection-type change does not write them over the user's edits.
        if (options_.create) {
            items->setValue(QStringLiteral("remoteapplicationname"), GovaConfig::TypeString, options_.name);
            items->setValue(QStringLiteral("remoteapplicationmode"), GovaConfig::TypeInteger,
                            options_.createRemoteApp ? QStringLiteral("1") : QStringLiteral("0"));
            options_.create = false;
            options_.createRemoteApp = false;
        }
        config_.linkWidget(ui->cbConnectionType, QStringLiteral("_connection type"));
        config_.linkWidget(ui->cbSeamlessMode, QStringLiteral("VEKSeamlessMode"));
        config_.linkWidget(ui->cbComputer, QStringLiteral("full address"));
        config_.linkWidget(ui->cbComputer2, QStringLiteral("full address"));
        config_.linkWidget(ui->leUserName2, QStringLiteral("username"));
        config_.linkWidget(ui->chAllowSaveCredentials, QStringLiteral("AllowCredentialSaving"));
        config_.linkWidget(ui->slDisplayResolution, QStringLiteral("VEKResolution"));
        config_.linkWidget(ui->chUseAllMonitors, QStringLiteral("use multimon"));
        config_.linkWidget(ui->chSpanDisplay, QStringLiteral("span monitors"));
        config_.linkWidget(ui->chDisplayConnectionBarIfFullScreen, QStringLiteral("displayconnectionbar"));

        // Applied before the connection type is read on the next lines, so the branch sees the
        // value as it stands after the hook.
        items->applyHook(QStringLiteral("hook_remoteapplicationmode"), true);
        // The monitor boxes need more than one screen, and a type "1" connection with
        // VEKSeamlessMode "1" turns them off. Example: two screens, type "1", seamless "1" gives
        // false.
        bool monitors = screenCount() > 1;
        if (setting(QStringLiteral("_connection type")) == QLatin1String("1")) {
            toVEKRemoteAppMode();
            config_.linkWidget(ui->leStartName, QStringLiteral("remoteapplicationname"));
            config_.linkWidget(ui->leStartProgram, QStringLiteral("alternate shell"));
            config_.linkWidget(ui->leStartFolder, QStringLiteral("shell working directory"));
            if (setting(QStringLiteral("VEKSeamlessMode")) == QLatin1String("1"))
                monitors = false;
        } else {
            toNormalMode();
            config_.linkWidget(ui->leStartName, QStringLiteral("remoteapplicationname"));
            config_.linkWidget(ui->chStartAProgram, QStringLiteral("VEKStartProgram"));
            config_.linkWidget(ui->leStartProgram, QStringLiteral("alternate shell"));
            config_.linkWidget(ui->leStartFolder, QStringLiteral("shell working directory"));
        }
        ui->chUseAllMonitors->setEnabled(monitors);
        ui->chSpanDisplay->setEnabled(monitors);
        config_.linkWidget(ui->leCmdLine, QStringLiteral("remoteapplicationcmdline"));
        // Plain one-widget-to-one-key bindings, linked in table order.
        const struct {
            QWidget* widget;
            const char* key;
        } links[] = {
            {ui->chLocalDevicesAndResourcesPrinters, "redirectprinters"},
            {ui->chLocalDevicesAndResourcesClipboard, "redirectclipboard"},
            {ui->chAllowDesktopBackground, "disable wallpaper"},
            {ui->chAllowFontSmoothing, "allow font smoothing"},
            {ui->chAllowDesktopComposition, "allow desktop composition"},
            {ui->chAllowShowWindowContentsWhileDragging, "disable full window drag"},
            {ui->chAllowMenuAndWindowAnimation, "disable menu anims"},
            {ui->chAllowVisualStyles, "disable themes"},
            {ui->chAllowPersistentBitmapCaching, "bitmapcachepersistenable"},
            {ui->chReconnectIfDropped, "autoreconnection enabled"},
            {ui->cbColors, "session bpp"},
            {ui->cbWindowsKeyCombinations, "keyboardhook"},
            {ui->cbServerAuthenticationFails, "authentication level"},
            {ui->cbConnectionSpeed, "connection type"},
        };
        for (const auto& link : links)
            config_.linkWidget(link.widget, QString::fromLatin1(link.key));

        // The public-mode hook runs only when it is asked for; the four hooks after it run on
        // every bind.
        if (options_.publicMode)
            items->applyHook(QStringLiteral("hook_public_mode"), true);
        for (const char* hook : {"hook_resolution", "hook_credentials", "hook_multimonitor", "hook_workingdirectory"})
            items->applyHook(QString::fromLatin1(hook), true);

        // The small type picture is always refreshed. laIcon shows the file's own icon when it
        // decodes, and otherwise the same type picture.
        showConnectionTypeImage(ui->icConnectionType);
        const QString iconText = items->value(QStringLiteral("VEKIcon"), true);
        const QPixmap own = GovaConfig::isNotSet(iconText) ? QPixmap() : connectionIconFromText(iconText, kIconSize);
        if (!own.isNull())
            ui->laIcon->setPixmap(own);
        else
            showConnectionTypeImage(ui->laIcon);
        const QString path = items->value(QStringLiteral("VEKIconPath"), true);
        // A missing path is kept as an empty string, never as the marker.
        iconPath_ = GovaConfig::isNotSet(path) ? QString() : path;

        // -1 marks this as no user choice. The handler then only updates enables and the header,
        // and does not evaluate and call setConfig again, which would recurse.
        onCbConnectionType_activated(-1);
        RefreshExtraOptions();
    }
    // Values reach the widgets only once every link exists. The handler calls that follow use the
    // stored settings rather than widget signals, so the labels and enables match the file.
    config_.toWidgets();
    onSlDisplayResolution_valueChanged(setting(QStringLiteral("VEKResolution")).toInt());
    // A stored "1" becomes state 1 and anything else, the not-set marker included, becomes 0; the
    // handler only tests for nonzero.
    onChStartAProgram_stateChanged(setting(QStringLiteral("VEKStartProgram")) == QLatin1String("1") ? 1 : 0);
    // A not-set or non-numeric value converts to 0, which the seamless handler treats as index 0.
    onCbSeamlessMode_activated(setting(QStringLiteral("VEKSeamlessMode")).toInt());
    RefreshComputerHistory();
    RefreshCredentialsHint();
    RefreshSigned();
    onLeStartNameEditingFinished();
    return true;
}

// Only "0" shows the desktop picture. Every other value, including not-set, shows the seamless
// picture.
void LogonDialog::showConnectionTypeImage(QLabel* label) const {
    const bool desktop = setting(QStringLiteral("_connection type")) == QLatin1String("0");
    label->setPixmap(QPixmap(desktop ? QStringLiteral(":/images/images/desktop.png")
                                     : QStringLiteral(":/images/images/seamless.png"))
                         .scaled(kIconSize, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

// ---- views -------------------------------------------------------------------------------------

void LogonDialog::toCompactMode() { showView(false); }

void LogonDialog::toExtendedMode() { showView(true); }

// The name row's edit and icon button belong to the extended view; the compact view shows the
// name as a label instead.
void LogonDialog::showView(bool extended) {
    for (QWidget* w : {static_cast<QWidget*>(ui->leStartName), static_cast<QWidget*>(ui->btIcon),
                       static_cast<QWidget*>(ui->laStartName), static_cast<QWidget*>(ui->laDisplayName)})
        w->setEnabled(extended);
    ui->btIcon->setVisible(extended);
    ui->leStartName->setVisible(extended);
    ui->frNormalDialog->setVisible(extended);
    ui->frCompactDialog->setVisible(!extended);
    ui->laDisplayName->setVisible(!extended);
    // Run after the frames are swapped, so the fixed-width dialog takes the height of the visible
    // frame.
    adjustSize();
    ui->bnOptions->setIcon(QIcon(extended ? QStringLiteral(":/images/images/ButtonUp.png")
                                          : QStringLiteral(":/images/images/ButtonDown.png")));
    // Last, because the enables set above would otherwise undo the locking of a signed or rejected
    // file after a view switch.
    RefreshSigned();
}

// A visible compact frame means the compact view, so the button switches to the other view.
void LogonDialog::onBnOptions() {
    if (!ui->frCompactDialog->isHidden())
        toExtendedMode();
    else
        toCompactMode();
}

void LogonDialog::onBnAbout() {
    AboutDialog about(this);
    about.exec();
}

// The Programs tab per connection type: which of its groups and fields a type shows.
void LogonDialog::showProgramWidgets(bool startGroup, bool startBox, bool remoteAppGroup, bool commandLine) {
    ui->gbStartAProgram->setVisible(startGroup);
    ui->chStartAProgram->setVisible(startBox);
    ui->gbRemoteApp->setVisible(remoteAppGroup);
    ui->laCmdLine->setVisible(commandLine);
    ui->leCmdLine->setVisible(commandLine);
}

// Desktop type: start-program group with its check box, no RemoteApp group and no command line.
void LogonDialog::toNormalMode() { showProgramWidgets(true, true, false, false); }

// VEK RemoteApp type: start-program group without the check box, plus the command line.
void LogonDialog::toVEKRemoteAppMode() { showProgramWidgets(true, false, false, true); }

// Not used by this client's connection types; kept for the third layout of the tab.
void LogonDialog::toRemoteAppMode() { showProgramWidgets(false, !ui->chStartAProgram->isHidden(), true, true); }

// An empty name shows "None specified" in the compact view's label.
void LogonDialog::onLeStartNameEditingFinished() {
    const QString name = ui->leStartName->text();
    ui->laDisplayName->setText(name.isEmpty() ? QString::fromLatin1(kNoneSpecified) : name);
}

// ---- connection type, seamless mode, display -----------------------------------------------

void LogonDialog::setHeaderText(bool remote) {
    setWindowTitle(remote ? QStringLiteral("Quillmoor VEK RemoteApp Connection")
                          : QStringLiteral("Quillmoor VEK Remote Desktop Connection"));
    logo_->setStatusText(headerText(remote), 70);
}

// For a user choice, evaluateSettings runs and setConfig then rebinds the same items for the new
// type. setConfig calls back in with -1, which ends the loop. The blocker keeps the combo silent
// while it is rewritten.
void LogonDialog::onCbConnectionType_activated(int index) {
    if (index != -1) {
        const QSignalBlocker blocker(ui->cbConnectionType);
        evaluateSettings();
        setConfig(config_.items());
    }
    // Anything but "0" counts as remote. Example: with "0" and neither monitor box checked, the
    // resolution slider and the connection-bar box are enabled; with "1", both are disabled and
    // the seamless combo is enabled.
    const bool remote = setting(QStringLiteral("_connection type")) != QLatin1String("0");
    ui->chDisplayConnectionBarIfFullScreen->setEnabled(!remote);
    const bool slider = !remote && !ui->chSpanDisplay->isChecked() && !ui->chUseAllMonitors->isChecked();
    for (QWidget* w : {static_cast<QWidget*>(ui->slDisplayResolution), static_cast<QWidget*>(ui->laDisplayResolution),
                       static_cast<QWidget*>(ui->laDisplayResolutionSmall),
                       static_cast<QWidget*>(ui->laDisplayResolutionLarge)})
        w->setEnabled(slider);
    ui->laSeamlessMode->setEnabled(remote);
    ui->cbSeamlessMode->setEnabled(remote);
    setHeaderText(remote);
}

// Needs more than one screen, and refuses seamless index 1 only for type "1". Example: type "0"
// with index 1 still allows the monitor boxes.
bool LogonDialog::monitorsAllowed(int seamlessIndex) const {
    return screenCount() > 1 &&
           !(seamlessIndex == 1 && setting(QStringLiteral("_connection type")) == QLatin1String("1"));
}

void LogonDialog::onCbSeamlessMode_activated(int index) {
    const bool allowed = monitorsAllowed(index);
    ui->chSpanDisplay->setEnabled(allowed);
    ui->chUseAllMonitors->setEnabled(allowed);
}

// position indexes the VEKResolution choices. An unregistered key or an out-of-range position
// leaves the label unchanged.
void LogonDialog::onSlDisplayResolution_valueChanged(int position) {
    const GovaConfig::Items* items = config_.items();
    const GovaConfig::RegistrationItem* item = items ? items->findByName(QStringLiteral("VEKResolution")) : nullptr;
    if (!item || position < 0 || position >= item->choiceCount())
        return;
    ui->laDisplayResolution->setText(item->choice(position)->text());
}

// The two monitor options exclude each other. Checking span clears all-monitors with both boxes
// blocked, so the clear does not call the other handler.
void LogonDialog::onDisplayOption1(int) {
    {
        const QSignalBlocker a(ui->chSpanDisplay), b(ui->chUseAllMonitors);
        if (ui->chSpanDisplay->isChecked())
            ui->chUseAllMonitors->setChecked(false);
    }
    updateDisplayOption();
}

void LogonDialog::onDisplayOption2(int) {
    {
        const QSignalBlocker a(ui->chSpanDisplay), b(ui->chUseAllMonitors);
        if (ui->chUseAllMonitors->isChecked())
            ui->chSpanDisplay->setChecked(false);
    }
    updateDisplayOption();
}

// Checking either monitor box moves the slider to its last position (kResolutionCount - 1) and
// disables it together with its labels. Combo index 1 keeps it disabled too.
void LogonDialog::updateDisplayOption() {
    const bool either = ui->chSpanDisplay->isChecked() || ui->chUseAllMonitors->isChecked();
    if (either)
        ui->slDisplayResolution->setValue(GovaConfig::kResolutionCount - 1);
    const bool enabled = !either && ui->cbConnectionType->currentIndex() != 1;
    for (QWidget* w : {static_cast<QWidget*>(ui->slDisplayResolution), static_cast<QWidget*>(ui->laDisplayResolution),
                       static_cast<QWidget*>(ui->laDisplayResolutionSmall),
                       static_cast<QWidget*>(ui->laDisplayResolutionLarge)})
        w->setEnabled(enabled);
}

// The program fields are enabled when the box is checked, or at combo index 1, where the box is
// hidden and the fields always apply.
void LogonDialog::onChStartAProgram_stateChanged(int state) {
    const bool enabled = state != 0 || ui->cbConnectionType->currentIndex() == 1;
    for (QWidget* w : {static_cast<QWidget*>(ui->laStartProgram), static_cast<QWidget*>(ui->leStartProgram),
                       static_cast<QWidget*>(ui->laCmdLine), static_cast<QWidget*>(ui->leCmdLine),
                       static_cast<QWidget*>(ui->laStartFolder), static_cast<QWidget*>(ui->leStartFolder)})
        w->setEnabled(enabled);
}

// Turns the signals of the seven performance boxes off or on together, around a preset.
void LogonDialog::block_on_cbConnectionSpeed(bool block) {
    for (QWidget* w : {static_cast<QWidget*>(ui->chAllowDesktopBackground), static_cast<QWidget*>(ui->chAllowFontSmoothing),
                       static_cast<QWidget*>(ui->chAllowDesktopComposition),
                       static_cast<QWidget*>(ui->chAllowShowWindowContentsWhileDragging),
                       static_cast<QWidget*>(ui->chAllowMenuAndWindowAnimation), static_cast<QWidget*>(ui->chAllowVisualStyles),
                       static_cast<QWidget*>(ui->chAllowPersistentBitmapCaching)})
        w->blockSignals(block);
}

// Indexes 0 to 5 pick a row of presets. Index 6 and negative indexes leave the boxes as the user
// set them. Example: index 2 checks only composition, visual styles and bitmap caching.
void LogonDialog::onCbConnectionSpeed_activated(int index) {
    if (index == 6 || index < 0)
        return;
    // Background, font smoothing, composition, dragging, animation, visual styles, bitmap caching.
    static const bool kPresets[6][7] = {
        {false, false, false, false, false, false, true}, {false, false, false, false, false, true, true},
        {false, false, true, false, false, true, true},   {false, false, true, false, false, true, true},
        {true, true, true, true, true, true, true},       {true, true, true, true, true, true, true},
    };
    if (index > 5)
        return;
    QCheckBox* boxes[7] = {ui->chAllowDesktopBackground, ui->chAllowFontSmoothing, ui->chAllowDesktopComposition,
                           ui->chAllowShowWindowContentsWhileDragging, ui->chAllowMenuAndWindowAnimation,
                           ui->chAllowVisualStyles, ui->chAllowPersistentBitmapCaching};
    // The boxes are set with their signals blocked, so nothing connected to them reacts to the
    // preset.
    block_on_cbConnectionSpeed(true);
    for (int n = 0; n < 7; ++n)
        boxes[n]->setChecked(kPresets[index][n]);
    block_on_cbConnectionSpeed(false);
}

// ---- computer boxes and credentials ---------------------------------------------------------

void LogonDialog::showComputerHint(const QString& text) {
    // A known address fills the user name from the history, except in public mode, where it is
    // cleared like an unknown one. The credentials hint that follows can still replace it with a
    // saved credential's user.
    const ServerHistoryEntry* entry = history_.find(text);
    if (!entry || options_.publicMode) {
        ui->laUserNameInfoText->setText(QString::fromLatin1(kNoneSpecified));
        ui->leUserName2->clear();
    } else {
        showUserName(entry->userNameHint);
        ui->leUserName2->setText(entry->userNameHint);
    }
    RefreshCredentialsHint();
}

void LogonDialog::showUserName(const QString& userName) {
    ui->laUserNameInfoText->setText(userName.isEmpty() ? QString::fromLatin1(kNoneSpecified) : userName);
}

void LogonDialog::onCBComputerChanged(const QString& text) {
    // Set only when the texts differ, and with the other box blocked, so the two mirror slots do
    // not call each other in a loop.
    if (ui->cbComputer2->currentText() != text) {
        const QSignalBlocker blocker(ui->cbComputer2);
        ui->cbComputer2->setEditText(text);
    }
    showComputerHint(text);
}

void LogonDialog::onCBComputer2Changed(const QString& text) {
    if (ui->cbComputer->currentText() != text) {
        const QSignalBlocker blocker(ui->cbComputer);
        ui->cbComputer->setEditText(text);
    }
    showComputerHint(text);
}

void LogonDialog::RefreshComputerHistory() {
    // Each history address is added to both boxes once. The duplicate test looks only at
    // cbComputer and matches exactly and case-sensitively, so "Host" and "host" both appear.
    for (int n = 0; n < history_.mruCount(); ++n) {
        const QString address = history_.mruEntry(n);
        if (ui->cbComputer->findText(address, Qt::MatchExactly | Qt::MatchCaseSensitive) >= 0)
            continue;
        // Blocked so that adding entries runs no computer-change handler.
        const QSignalBlocker a(ui->cbComputer), b(ui->cbComputer2);
        ui->cbComputer->addItem(address);
        ui->cbComputer2->addItem(address);
    }
}

void LogonDialog::RefreshCredentialsHint() {
    const GovaConfig::Items* items = config_.items();
    const QString key = QStringLiteral("enablecredsspsupport");
    // NLA counts as on when no items are bound, when the key is unset or when it is "1". Only
    // another stored value, such as "0", gives the no-credentials text.
    const bool nla = !items || !items->isSet(key) || items->value(key) == QLatin1String("1");
    QString hint;
    if (!nla) {
        hint = QStringLiteral("No credentials will be sent to this remote computer.");
        ui->leUserName2->setEnabled(true);
        ui->chAllowSaveCredentials->hide();
    } else {
        QString userName;
        // Saved credentials are looked up only outside public mode and only for a non-empty host
        // taken from the address.
        const QString host = hostOfAddress(ui->cbComputer->currentText()).trimmed();
        if (!options_.publicMode && !host.isEmpty() && findSavedCredential(host, userName)) {
            hint = QStringLiteral("Saved credentials will be used to connect to this computer.<br>"
                                  "You can <a href='cred:/edit'>edit</a> or <a href='cred:/delete'>delete</a> "
                                  "these credentials.");
            // A saved credential fixes the user name: the field shows its user and is locked.
            ui->leUserName2->setText(userName);
            ui->leUserName2->setEnabled(false);
            showUserName(userName);
            ui->chAllowSaveCredentials->setText(QStringLiteral("Always ask for credentials"));
            ui->chAllowSaveCredentials->show();
        } else {
            hint = QStringLiteral("You will be asked for credentials when you connect.<br>");
            ui->leUserName2->setEnabled(true);
            ui->chAllowSaveCredentials->setText(QStringLiteral("Allow me to save credentials"));
            // In public mode the save box stays hidden.
            ui->chAllowSaveCredentials->setVisible(!options_.publicMode);
        }
    }
    ui->laInfoText->setText(hint);
    ui->laInfoText2->setText(hint);
}

// Only cred:/edit and cred:/delete act; any other link returns without a refresh. The host always
// comes from the first computer box.
void LogonDialog::onCredsLinkActivated(const QString& link) {
    const QString host = hostOfAddress(ui->cbComputer->currentText()).trimmed();
    if (link == QLatin1String("cred:/edit"))
        editSavedCredential(host);
    else if (link == QLatin1String("cred:/delete"))
        deleteSavedCredential(host);
    else
        return;
    RefreshCredentialsHint();
}

// ---- extra settings -----------------------------------------------------------------------------

void LogonDialog::addExtraItem(const QString& key, int type, const QString& value) {
    // The row shows "key:letter:value". The key is also stored in UserRole, so RefreshSignedExtra
    // can find the registration without parsing the text.
    auto* row = new QTreeWidgetItem(ui->twExtra);
    row->setText(0, key + QLatin1Char(':') + GovaConfig::typeLetter(type) + QLatin1Char(':') + value);
    row->setData(0, Qt::UserRole, key);
}

// Lists every stored value whose registration is not managed; a registration with no stored value
// gets no row. Rows are rebuilt from scratch each time, so no disabled state from the last file
// remains.
void LogonDialog::RefreshExtraOptions() {
    ui->twExtra->clear();
    const GovaConfig::Items* items = config_.items();
    if (items) {
        for (int n = 0; n < items->itemCount(); ++n) {
            const GovaConfig::RegistrationItem* item = items->item(n);
            if (item->flags() & GovaConfig::FlagManaged)
                continue;
            const QString key = item->valueKey();
            if (const GovaConfig::Value* value = items->findValue(key))
                addExtraItem(key, item->type(), value->text);
        }
    }
    RefreshSignedExtra();
    RefreshExtraButtons();
}

void LogonDialog::RefreshExtraButtons() {
    // Edit needs exactly one selected row; Remove needs one or more.
    const int selected = ui->twExtra->selectedItems().size();
    ui->bnExtraEdit->setEnabled(selected == 1);
    ui->bnExtraRemove->setEnabled(selected >= 1);
}

// ---- signed files -----------------------------------------------------------------------------

// What an unsigned file shows: the enabled state each widget of the signed list has from the
// view, the start-program box and the connection type, so that a signed file opened before leaves
// nothing disabled behind.
void LogonDialog::restoreUnsignedState() {
    const QList<QWidget*> always = {ui->laComputer, ui->laComputer2, ui->cbComputer, ui->cbComputer2,
                                    ui->laConnectionType, ui->cbConnectionType,
                                    ui->chLocalDevicesAndResourcesClipboard, ui->chLocalDevicesAndResourcesPrinters,
                                    ui->bnRemoteAudioSettings, ui->laServerAuthenticationFails,
                                    ui->cbServerAuthenticationFails, ui->chAllowSaveCredentials,
                                    ui->chReconnectIfDropped, ui->chStartAProgram};
    for (QWidget* w : always)
        w->setEnabled(true);
    // A hidden compact frame means the extended view, the only view where the name field is
    // usable.
    const bool extended = ui->frCompactDialog->isHidden();
    ui->laStartName->setEnabled(extended);
    ui->leStartName->setEnabled(extended);
    // Last, so the program fields take their enabled state from the box and the type again.
    onChStartAProgram_stateChanged(ui->chStartAProgram->checkState());
}

// A rejected signature disables the whole form and stops there. Otherwise everything is re-enabled
// and the unsigned state restored, and only then does a signed file lock its fields. That order
// keeps a signed file opened earlier from leaving anything disabled.
void LogonDialog::RefreshSigned() {
    if (signatureRejected) {
        DisableWholeGUI(true);
        return;
    }
    DisableWholeGUI(false);
    restoreUnsignedState();
    const GovaConfig::Items* items = config_.items();
    if (!items || !items->hasSignature())
        return;
    const QList<QWidget*> frozen = {
        ui->laComputer, ui->laComputer2, ui->cbComputer, ui->cbComputer2, ui->laStartName, ui->leStartName,
        ui->laStartProgram, ui->leStartProgram, ui->chStartAProgram, ui->laCmdLine, ui->leCmdLine,
        ui->laConnectionType, ui->cbConnectionType, ui->laStartFolder, ui->leStartFolder,
        ui->chLocalDevicesAndResourcesClipboard, ui->chLocalDevicesAndResourcesPrinters, ui->bnRemoteAudioSettings,
        ui->laServerAuthenticationFails, ui->cbServerAuthenticationFails, ui->chAllowSaveCredentials,
        ui->chReconnectIfDropped};
    for (QWidget* w : frozen)
        w->setEnabled(false);
}

// Only disables rows whose registration is signable, and never enables any; it relies on
// RefreshExtraOptions having just rebuilt the rows.
void LogonDialog::RefreshSignedExtra() {
    const GovaConfig::Items* items = config_.items();
    if (!items || !items->hasSignature())
        return;
    // A row whose key has no registration stays enabled.
    for (int n = 0; n < ui->twExtra->topLevelItemCount(); ++n) {
        QTreeWidgetItem* row = ui->twExtra->topLevelItem(n);
        const GovaConfig::RegistrationItem* item = items->findByValueKey(row->data(0, Qt::UserRole).toString());
        if (item && (item->flags() & GovaConfig::FlagSignable))
            row->setFlags(row->flags() & ~Qt::ItemIsEnabled);
    }
}

// Turns the main groups and buttons on or off together, and the save actions follow the rule
// below.
void LogonDialog::DisableWholeGUI(bool disable) {
    const QList<QWidget*> widgets = {
        ui->gbConnectionType, ui->gbLogonSettings, ui->bnConnect, ui->gbDisplayConfiguration, ui->gbColors,
        ui->chDisplayConnectionBarIfFullScreen, ui->laComputer, ui->cbComputer, ui->laUserName, ui->gbKeyboard,
        ui->chLocalDevicesAndResourcesPrinters, ui->chLocalDevicesAndResourcesClipboard, ui->gbStartAProgram,
        ui->gbPerformance, ui->chReconnectIfDropped, ui->gbServerAuthentication, ui->twExtra, ui->bnExtraAdd,
        ui->bnExtraEdit, ui->bnExtraRemove};
    for (QWidget* w : widgets)
        w->setEnabled(!disable);
    // Public and read-only runs never save under the file's own name, whatever the file.
    const bool saving = !disable && !options_.publicMode && !options_.readOnly;
    actionSave_->setEnabled(saving);
    actionSaveAs_->setEnabled(saving);
    // Enabling everything also enabled the connection-bar box and the Edit and Remove buttons, so
    // both are narrowed again by connection type and selection.
    if (!disable) {
        const bool remote = setting(QStringLiteral("_connection type")) != QLatin1String("0");
        ui->chDisplayConnectionBarIfFullScreen->setEnabled(!remote);
        RefreshExtraButtons();
    }
}
