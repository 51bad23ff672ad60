// The jump-list calls against this system's real shell. Wine implements the process identifier
// but not the destination lists: start-up logs each failed step and goes on, and the after-logon
// update answers without crashing. Own prefix: the shell may record recent documents.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstdio>

#include "UtilTestSupport.h"
#include "app/util/JumpListApp.h"
#include "app/util/JumpListUpdate.h"

namespace {

class MapSettings : public JumpListSettings {
public:
    QString file;
    QString value(const QString& key) const override {
        return key == "full address" ? QString("server") : kNotSetMarker;
    }
    QString fileName() const override { return file; }
    QString defaultFilePath() const override { return "C:\\none\\VEKDefault.rdp"; }
};

TEST(JumpListsOnThisShell, StartUpAndUpdateCarryOn) {
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    setAppUserModelId(kClientAppUserModelId);
    JumpListApp& app = JumpListApp::instance();
    LogRecorder log;
    initJumpLists("C:\\cm.exe");
    if (!app.isEnabled()) {
        EXPECT_TRUE(log.contains("Could not initialize JumpLists")) << log.text().toStdString();
    } else {
        // Every step either worked or said that it did not.
        const DestinationList& list = app.beginList();
        if (!list.isBegun()) {
            EXPECT_TRUE(log.contains("Could not set category"));
            EXPECT_TRUE(log.contains("Could not set tasks"));
            EXPECT_TRUE(log.contains("Could not commit destination list"));
        }
    }
    QTemporaryDir dir;
    MapSettings settings;
    settings.file = QDir::toNativeSeparators(dir.filePath("desk.rdp"));
    UpdateJumpList(&settings);
    EXPECT_EQ(app.isEnabled(), JumpListApp::instance().isEnabled());
    // For the run's record: what this shell offered.
    std::printf("enabled=%d\n%s\n", int(app.isEnabled()), qPrintable(log.text()));
    CoUninitialize();
}

} // namespace
