// The remote-audio dialog: the radio groups over the settings' choices both ways, recording
// disabled while the audio plays on the remote computer, the refused state, the gallery image.
#include <QGroupBox>
#include <QRadioButton>

#include "SubDialogFixture.h"
#include "dialogs/resources/RemoteAudioSettingsDialog.h"

namespace {

using subdialogtest::Connection;

// Finds a radio button by object name and records a failure naming it when absent; the pointer is
// returned either way.
QRadioButton* Button(QDialog& d, const char* name) {
    QRadioButton* button = d.findChild<QRadioButton*>(name);
    EXPECT_TRUE(button) << name;
    return button;
}

// Each row stores the two settings or leaves them unset, then runs the dialog the way the logon
// dialog does and accepts it. It checks which buttons show the stored values, clicks up to two
// buttons and checks the values written back.
TEST(RemoteAudioDialog, RadioMappingRoundTrip) {
    // The shipped choices: audiomode 2 "Do not play", 1 remote, 0 this computer;
    // audiocapturemode 0 "Do not record", 1 record.
    struct Row {
        const char* audiomode;    // stored before; nullptr: not set (auto 0)
        const char* capturemode;
        const char* shownPlay;    // the checked playback button
        const char* shownRecord;
        const char* click;        // the buttons the user clicks, in order ("" none)
        const char* click2;
        const char* storedPlay;
        const char* storedRecord;
    };
    // The nullptr row shows that unset settings appear as this computer and no recording, and
    // accepting writes "0" and "0". The row from "0","1" that clicks rbPlayRemote stores "1","1":
    // disabling the record buttons keeps the capture value.
    const Row rows[] = {
        {"2", "0", "rbDontPlay", "rbDontRecord", "", "", "2", "0"},
        {"1", "0", "rbPlayRemote", "rbDontRecord", "", "", "1", "0"},
        {"0", "1", "rbPlayLocal", "rbDoRecord", "", "", "0", "1"},
        {nullptr, nullptr, "rbPlayLocal", "rbDontRecord", "", "", "0", "0"},
        {"2", "0", "rbDontPlay", "rbDontRecord", "rbPlayLocal", "rbDoRecord", "0", "1"},
        {"0", "1", "rbPlayLocal", "rbDoRecord", "rbPlayRemote", "", "1", "1"},
        {"1", "0", "rbPlayRemote", "rbDontRecord", "rbDontPlay", "rbDoRecord", "2", "1"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.audiomode ? r.audiomode : "-") + "/" + (r.capturemode ? r.capturemode : "-") +
                     " click " + r.click + " " + r.click2);
        // A fresh connection for every row keeps one row's stored values out of the next; its
        // constructor also clears signatureRejected.
        Connection conn;
        if (r.audiomode)
            conn.set("audiomode", r.audiomode);
        if (r.capturemode)
            conn.set("audiocapturemode", r.capturemode);
        RemoteAudioSettingsDialog dialog;
        // The lambda is RunLikeLogonDialog's edit step: it runs once the dialog is modal, just
        // before OK is clicked.
        const int result = subdialogtest::RunLikeLogonDialog<RemoteAudioSettingsDialog>(
            dialog, conn.config, true, [&](RemoteAudioSettingsDialog& d) {
                EXPECT_TRUE(Button(d, r.shownPlay)->isChecked());
                EXPECT_TRUE(Button(d, r.shownRecord)->isChecked());
                // An empty name means no click. The order matters: in the last row rbDoRecord is
                // enabled only after rbDontPlay has moved playback off the remote computer.
                for (const char* name : {r.click, r.click2})
                    if (*name)
                        subdialogtest::ClickIndicator(Button(d, name));
            });
        // An unaccepted dialog stores nothing, so the test stops here rather than comparing stale
        // values.
        ASSERT_EQ(result, QDialog::Accepted);
        EXPECT_EQ(conn.stored("audiomode"), r.storedPlay);
        EXPECT_EQ(conn.stored("audiocapturemode"), r.storedRecord);
    }
}

// transferSettings with true loads the settings into the widgets without a modal loop, so the test
// inspects and clicks the shown dialog directly.
TEST(RemoteAudioDialog, PlayOnRemoteDisablesRecording) {
    Connection conn;
    conn.set("audiomode", "1");
    RemoteAudioSettingsDialog dialog;
    dialog.transferSettings(conn.config, true);
    dialog.show();
    // Shown with the remote choice: recording is off limits from the start.
    EXPECT_FALSE(Button(dialog, "rbDoRecord")->isEnabled());
    EXPECT_FALSE(Button(dialog, "rbDontRecord")->isEnabled());
    EXPECT_TRUE(vektest::SaveGalleryImage(&dialog, "subdialog-remote-audio-remote"));
    // Each other playback choice brings the record buttons back, and going back to remote disables
    // them again, so the enabling follows every toggle and not just the initial state.
    for (const char* other : {"rbPlayLocal", "rbDontPlay"}) {
        SCOPED_TRACE(other);
        subdialogtest::ClickIndicator(Button(dialog, other));
        EXPECT_TRUE(Button(dialog, "rbDoRecord")->isEnabled());
        EXPECT_TRUE(Button(dialog, "rbDontRecord")->isEnabled());
        subdialogtest::ClickIndicator(Button(dialog, "rbPlayRemote"));
        EXPECT_FALSE(Button(dialog, "rbDoRecord")->isEnabled());
        EXPECT_FALSE(Button(dialog, "rbDontRecord")->isEnabled());
    }
}

// A refused signature set before loading disables both groups and OK but leaves Cancel usable;
// DisableWholeGUI(false) turns them back on.
TEST(RemoteAudioDialog, RefusedSignatureAndWholeGui) {
    Connection conn;
    // The flag is global; the Connection destructor clears it, so later tests start unrefused.
    signatureRejected = true;
    RemoteAudioSettingsDialog dialog;
    dialog.transferSettings(conn.config, true);
    EXPECT_FALSE(dialog.findChild<QGroupBox*>("gbRemoteAudioPlayback")->isEnabled());
    EXPECT_FALSE(dialog.findChild<QGroupBox*>("gbRemoteAudioRecording")->isEnabled());
    EXPECT_FALSE(dialog.findChild<QPushButton*>("bnOK")->isEnabled());
    EXPECT_TRUE(dialog.findChild<QPushButton*>("bnCancel")->isEnabled());
    dialog.DisableWholeGUI(false);
    EXPECT_TRUE(dialog.findChild<QGroupBox*>("gbRemoteAudioPlayback")->isEnabled());
    EXPECT_TRUE(dialog.findChild<QPushButton*>("bnOK")->isEnabled());
}

TEST(RemoteAudioDialog, CancelStoresNothingAndGallery) {
    Connection conn;
    conn.set("audiomode", "2");
    RemoteAudioSettingsDialog dialog;
    // Before the run: the title, no context-help button, and a fixed-size frame.
    EXPECT_EQ(dialog.windowTitle(), "Remote audio settings");
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowContextHelpButtonHint);
    EXPECT_TRUE(dialog.windowFlags() & Qt::MSWindowsFixedSizeDialogHint);
    const int result = subdialogtest::RunLikeLogonDialog<RemoteAudioSettingsDialog>(
        dialog, conn.config, false, [](RemoteAudioSettingsDialog& d) {
            EXPECT_TRUE(vektest::SaveGalleryImage(&d, "subdialog-remote-audio"));
            subdialogtest::ClickIndicator(Button(d, "rbPlayRemote"));
        });
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_EQ(conn.stored("audiomode"), "2");
    EXPECT_EQ(conn.stored("audiocapturemode"), "<none>");
}

} // namespace
