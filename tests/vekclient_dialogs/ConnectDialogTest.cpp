// The connecting dialog: every way of closing it cancels the connection it stands for.
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "dialogs/small/ConnectDialog.h"
#include "qt/QtTestApp.h"

namespace {

using vektest::TestApp;

TEST(ConnectDialog, FormAndTexts) {
    TestApp();
    ConnectDialog dialog;
    dialog.setServerText("server.example.test");
    dialog.setInfoText("Initiating remote connection...");
    EXPECT_EQ(dialog.windowTitle(), "Quillmoor VEK Remote Desktop Connection");
    EXPECT_EQ(dialog.findChild<QLabel*>("laConnect")->text(), "Connecting to:");
    EXPECT_EQ(dialog.findChild<QLabel*>("laInfo")->text(), "server.example.test");
    auto* bar = dialog.findChild<QProgressBar*>("pbProgress");
    EXPECT_EQ(bar->minimum(), 0);
    // A range of 0 to 0 makes Qt's progress bar show a busy indicator with no percentage.
    EXPECT_EQ(bar->maximum(), 0);
    EXPECT_FALSE(dialog.findChild<QLabel*>("laIcon")->pixmap()->isNull());
    // The title bar must not offer the context help button.
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowContextHelpButtonHint);
    // Equal minimum and maximum sizes keep the dialog at a fixed size.
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
    vektest::SaveGalleryImage(&dialog, "connect-dialog");
}

// Without a caller's flag, Cancel only hides the dialog and reports no cancellation.
TEST(ConnectDialog, CancelWithoutFlagOnlyHides) {
    TestApp();
    ConnectDialog dialog;
    dialog.show();
    EXPECT_FALSE(dialog.isCancelled());
    QTest::mouseClick(dialog.findChild<QPushButton*>("bnCancel"), Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_FALSE(dialog.isCancelled());
}

TEST(ConnectDialog, EveryCloseSetsTheCallersFlag) {
    TestApp();
    enum How { Button, Escape, TitleBar };
    for (How how : {Button, Escape, TitleBar}) {
        ConnectDialog dialog;
        // setCancelFlag must clear a flag left set by an earlier connection, which the next check
        // proves.
        bool cancelled = true;  // left set by an earlier connection
        dialog.setCancelFlag(&cancelled);
        EXPECT_FALSE(cancelled) << how;
        dialog.show();
        // Waiting until the dialog is visible lets the click, key and close reach a shown window.
        ASSERT_TRUE(vektest::WaitFor([&] { return dialog.isVisible(); }));
        switch (how) {
        case Button:
            QTest::mouseClick(dialog.findChild<QPushButton*>("bnCancel"), Qt::LeftButton);
            break;
        case Escape:
            QTest::keyClick(&dialog, Qt::Key_Escape);
            break;
        case TitleBar:
            // close() goes through the same close event as the title bar's close button.
            dialog.close();
            break;
        }
        // All three ways set the caller's flag, the dialog's own state and hide the dialog.
        EXPECT_TRUE(cancelled) << how;
        EXPECT_TRUE(dialog.isCancelled()) << how;
        EXPECT_FALSE(dialog.isVisible()) << how;
    }
}

} // namespace
