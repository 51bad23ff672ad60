// The about box: the client's, the control's, the system's and Qt's versions, and what the
// machine supports.
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "app/credentials/CredSsp.h"
#include "app/util/System.h"
#include "dialogs/small/AboutDialog.h"
#include "qt/QtTestApp.h"

namespace {

// The label must exist under that object name; findChild searches the widget's children
// recursively.
QString Text(QWidget& w, const char* name) { return w.findChild<QLabel*>(name)->text(); }

TEST(AboutDialog, Labels) {
    vektest::TestApp();
    AboutDialog about;
    EXPECT_EQ(about.windowTitle(), "About");
    EXPECT_EQ(Text(about, "laTitle"), "VEK Remote Desktop Connection");
    // The client's version is expected as this fixed text.
    EXPECT_EQ(Text(about, "laVersionInfo"), "1.0.713.0");
    EXPECT_EQ(Text(about, "laControlVersionInfo"), "n/a");  // no control was created
    EXPECT_EQ(Text(about, "laQtVersion"), QString(qVersion()));
    EXPECT_FALSE(Text(about, "laOSVersionInfo").isEmpty());
    EXPECT_EQ(Text(about, "laOSVersionInfo"), osDescription());
    // The expected text is derived from the same check the dialog uses, so the test holds on
    // machines with and without CredSSP.
    const QString nla = hasCredSspPackage() ? "Network Level Authentication supported."
                                            : "Network Level Authentication NOT supported.";
    EXPECT_EQ(Text(about, "laCustom"), nla + "\nRemote Desktop Protocol 7.0 supported.");
    EXPECT_FALSE(about.findChild<QLabel*>("laIcon")->pixmap()->isNull());
    // Equal minimum and maximum sizes mean the about box cannot be resized.
    EXPECT_EQ(about.minimumSize(), about.maximumSize());
    vektest::SaveGalleryImage(&about, "about");
    QTest::mouseClick(about.findChild<QPushButton*>("bnOK"), Qt::LeftButton);
    // The OK button accepts the dialog.
    EXPECT_EQ(about.result(), QDialog::Accepted);
}

} // namespace
