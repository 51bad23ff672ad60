// A fallback run's certificate hash when the window goes before the control reports a connection
// or a disconnection: Cancel in the connecting dialog, a RemoteApp start that fails. The module
// and its window object live on (as in the client, where the module is never deleted), so only the
// window's own teardown can give the user's hash back.
#include "SessionHarness.h"

#include "app/settings/AppSettings.h"
#include "dialogs/small/ConnectDialog.h"

#include <gtest/gtest.h>

namespace {

const QString kServer = QStringLiteral("srv-window-fallback");

struct EndCase {
    const char* what;
    std::vector<std::string> events;
    bool cancel;          // the user presses Cancel in the connecting dialog
    bool existed;         // the server had a hash before
};

TEST(SessionWindowFallback, UserCertificateHashIsBackWhenTheWindowGoesWithoutAConnection) {
    const QByteArray userHash = QByteArray::fromHex("a0b1c2d3e4f5061728394a5b6c7d8e9f00112233");
    const EndCase cases[] = {
        {"Cancel while connecting", {"connect Connecting"}, true, true},
        {"Cancel while connecting, no hash before", {"connect Connecting"}, true, false},
        {"RemoteApp start failed", {"connect Connecting", "connect RemoteProgramResult x.exe 3 0"}, false, true},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.what);
        AppSettings::setCertHash(kServer, userHash, !c.existed);
        SessionHarness h(L"window-fallback");
        h.standIn.SetEvents(c.events);
        h.options.fallback = true;
        h.settings.setValue("full address", 0, kServer + QStringLiteral(":3389"));
        h.mode = [](CMainWindow& w) {
            w.m_ownSeamless = true;
            w.registerPluginMessages();
        };
        h.apply = [](CMainWindow& w) { w.ApplyControlSettings(); };
        QByteArray during;
        h.step([&](CMainWindow& w) {
            bool exists = false;
            during = AppSettings::certHash(kServer, &exists);
            if (c.cancel) w.connectDialog()->onBnCancel();
        });
        ASSERT_TRUE(h.run(true)) << h.standIn.Text();
        EXPECT_GE(h.find("Security", QStringLiteral("Certificate hash of %1 replaced").arg(kServer)), 0);
        // A failed RemoteApp start ends the window before the first step can look.
        if (c.cancel) EXPECT_EQ(during, QByteArray(20, '\0')) << "zeros while connecting";
        EXPECT_EQ(h.window().m_hWnd, nullptr);
        EXPECT_EQ(h.window().m_userCancelled, c.cancel);
        // The window is gone, its object is not: the hash must be back already.
        bool exists = false;
        const QByteArray after = AppSettings::certHash(kServer, &exists);
        EXPECT_EQ(exists, c.existed);
        EXPECT_EQ(after, c.existed ? userHash : QByteArray()) << after.toHex().toStdString();
    }
    AppSettings::setCertHash(kServer, QByteArray(), true);
}

} // namespace
