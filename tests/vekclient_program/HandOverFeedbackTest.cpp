// The connecting dialog around a hand-over that waits for the running client: a quick answer
// shows nothing, a slow one shows the dialog until it answers, Cancel ends the wait, and the worker
// is a thread Qt started.
#include "program/HandOverFeedback.h"

#include "dialogs/small/ConnectDialog.h"
#include "qt/QtTestApp.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QtCore/private/qthread_p.h>

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>

namespace {

using vektest::TestApp;

TEST(HandOverFeedback, QuickAnswerShowsNothing)
{
    TestApp();
    HandOverFeedback feedback;
    feedback.server = QStringLiteral("server.example.test");
    // An answer is quick when it comes before the dialog's delay: a delay that outlasts the worker
    // thread's start on a busy machine, so that the case does not depend on how soon it runs.
    feedback.showAfterMs = 60000;
    bool shown = false;
    feedback.shown = [&](ConnectDialog&) { shown = true; };
    bool cancelled = true;
    EXPECT_EQ(feedback.run([] { return 1; }, cancelled), 1);
    EXPECT_FALSE(shown);
    EXPECT_FALSE(cancelled);
}

// A plain thread that uses Qt is adopted by Qt and watched from a thread of Qt's own until it
// ends; Qt 5's watcher divides by the length of a list that the static destructors empty, so an
// exit soon after such a thread ended could crash. The worker must not be such a thread.
TEST(HandOverFeedback, TheWorkerIsAThreadQtStartedNotOneItAdopts)
{
    TestApp();
    HandOverFeedback feedback;
    bool adopted = true;
    bool onItsOwnThread = false;
    bool cancelled = true;
    EXPECT_EQ(feedback.run([&] {
        QThread* thread = QThread::currentThread();
        onItsOwnThread = thread != qApp->thread();
        adopted = QThreadData::get2(thread)->isAdopted;
        return 4;
    }, cancelled), 4);
    EXPECT_TRUE(onItsOwnThread);
    EXPECT_FALSE(adopted);
}

TEST(HandOverFeedback, SlowAnswerShowsTheConnectingDialogUntilItAnswers)
{
    TestApp();
    HandOverFeedback feedback;
    feedback.server = QStringLiteral("server.example.test:3390");
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ConnectDialog* seen = nullptr;
    bool visibleWhileWaiting = false;
    QString serverText, infoText;
    feedback.shown = [&](ConnectDialog& dialog) {
        seen = &dialog;
        serverText = dialog.findChild<QLabel*>("laInfo")->text();
        infoText = dialog.findChild<QLabel*>("laInfoText")->text();
        // Looked at (and saved) from the event loop the dialog runs in, while the wait goes on.
        // Tied to the dialog: a call still queued when the dialog goes must not run later, in
        // another test's event loop, on what is gone by then.
        QTimer::singleShot(0, &dialog, [&] {
            visibleWhileWaiting = dialog.isVisible();
            vektest::SaveGalleryImage(&dialog, "connect-dialog-handover");
            SetEvent(release);
        });
    };
    bool cancelled = true;
    const int result = feedback.run([&] {
        // The worker waits until the dialog was looked at; bounded, should the dialog never show.
        // Showing it can take many seconds on a loaded machine, and an answer that comes first
        // ends the wait before the dialog's event loop ever runs.
        WaitForSingleObject(release, 90000);
        return 0;
    }, cancelled);
    CloseHandle(release);
    EXPECT_EQ(result, 0);
    ASSERT_NE(seen, nullptr) << "the dialog was never shown";
    EXPECT_TRUE(visibleWhileWaiting);
    EXPECT_EQ(serverText, QStringLiteral("server.example.test:3390"));
    EXPECT_EQ(infoText, QStringLiteral("Initiating remote connection..."));
    EXPECT_FALSE(cancelled);
}

TEST(HandOverFeedback, CancelEndsTheWaitAndIsReported)
{
    TestApp();
    HandOverFeedback feedback;
    feedback.server = QStringLiteral("server.example.test");
    std::atomic<bool> cancelCalled{false};
    feedback.cancel = [&] { cancelCalled = true; };
    bool hiddenAfterCancel = false;
    std::atomic<ULONGLONG> clicked{0};
    feedback.shown = [&](ConnectDialog& dialog) {
        QTimer::singleShot(0, &dialog, [&] {
            clicked = GetTickCount64();
            QTest::mouseClick(dialog.findChild<QPushButton*>("bnCancel"), Qt::LeftButton);
            hiddenAfterCancel = !dialog.isVisible();
        });
    };
    bool cancelled = false;
    const int result = feedback.run([&] {
        // As the registry does: the wait ends soon after the cancel, or after its own bound, which
        // is far longer than the time the cancel may take (counted from the click: showing the
        // dialog can take seconds on a loaded machine).
        const ULONGLONG end = GetTickCount64() + 60000;
        while (!cancelCalled && GetTickCount64() < end)
            Sleep(10);
        return 3;
    }, cancelled);
    EXPECT_EQ(result, 3);
    EXPECT_TRUE(cancelCalled);
    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(hiddenAfterCancel);
    ASSERT_NE(clicked, 0u) << "the dialog was never shown";
    EXPECT_LT(GetTickCount64() - clicked, 10000u) << "the wait did not end at the cancel";
}

} // namespace
