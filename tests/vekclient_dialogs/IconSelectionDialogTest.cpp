// Picking one icon of a file: a fixture DLL with three icons, and a file with none.
#include <QCoreApplication>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "app/util/FileIcons.h"
#include "dialogs/small/IconSelectionDialog.h"
#include "qt/QtTestApp.h"

namespace {

QString FixtureDll() { return QCoreApplication::applicationDirPath() + "/VekThreeIcons.dll"; }

TEST(IconSelectionDialog, ChooseCloseAndNoIcons) {
    vektest::TestApp();
    FileIcons icons;
    ASSERT_TRUE(icons.load(FixtureDll()));
    ASSERT_EQ(icons.count(), 3);

    IconSelectionDialog choose;
    vektest::OnNextModal([](QWidget* w) {
        auto* list = w->findChild<QListWidget*>("lwIcons");
        EXPECT_EQ(list->count(), 3);
        EXPECT_EQ(list->currentRow(), 0);
        list->setCurrentRow(2);
        vektest::SaveGalleryImage(w, "icon-selection");
        QTest::mouseClick(w->findChild<QPushButton*>("bnOK"), Qt::LeftButton);
    });
    EXPECT_EQ(choose.select(icons), 2);
    EXPECT_EQ(choose.windowTitle(), "Select an icon");

    IconSelectionDialog closed;
    vektest::OnNextModal([](QWidget* w) {
        w->findChild<QListWidget*>("lwIcons")->setCurrentRow(1);
        w->close();
    });
    EXPECT_EQ(closed.select(icons), -1);

    IconSelectionDialog cancelled;
    vektest::OnNextModal([](QWidget* w) {
        QTest::mouseClick(w->findChild<QPushButton*>("bnCancel"), Qt::LeftButton);
    });
    EXPECT_EQ(cancelled.select(icons), -1);

    // No icons: -1 at once, no dialog (a dialog here would wait for the test's time-out).
    FileIcons none;
    none.load(QCoreApplication::applicationFilePath());
    ASSERT_EQ(none.count(), 0);
    IconSelectionDialog empty;
    EXPECT_EQ(empty.select(none), -1);
    EXPECT_FALSE(empty.isVisible());
}

} // namespace
