#pragma once
// Test support for the client's widgets and dialogs: one application object per test program
// with a pinned style, font and palette (so saved images do not drift), the gallery folder where
// every dialog state is saved as a PNG for a reviewer, and a way to answer modal windows from a
// timer so a test never waits for a user.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFont>
#include <QPixmap>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "resources/ClientResources.h"

namespace vektest {

inline QApplication& TestApp() {
    static int argc = 1;
    static char arg0[] = "vekclient_test";
    static char* argv[] = {arg0, nullptr};
    static QApplication* app = [] {
        auto* a = new QApplication(argc, argv);
        QApplication::setStyle(QStyleFactory::create("Fusion"));
        QApplication::setPalette(QApplication::style()->standardPalette());
        QApplication::setFont(QFont("Tahoma", 8));
        QCoreApplication::setOrganizationName("Quillmoor");
        QCoreApplication::setApplicationName("VEK-TSC");
        registerClientResources();
        return a;
    }();
    return *app;
}

// <build>/x64/artifacts/dialogs: the test programs run in <build>/x64/bin (VEK_BIN_DIR).
inline QString GalleryFolder() {
    const QString bin = qEnvironmentVariable("VEK_BIN_DIR", QDir::currentPath());
    QDir dir(bin + "/../artifacts/dialogs");
    dir.mkpath(".");
    return dir.absolutePath();
}

// Shows the widget (when hidden), lets it paint, and saves it as <name>.png in the gallery.
inline bool SaveGalleryImage(QWidget* widget, const QString& name) {
    if (!widget->isVisible())
        widget->show();
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 150)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return widget->grab().save(GalleryFolder() + "/" + name + ".png");
}

// Runs action on the first modal widget that appears within timeoutMs (polling every 20 ms);
// the action usually fills the dialog and accepts or rejects it.
inline void OnNextModal(std::function<void(QWidget*)> action, int timeoutMs = 10000) {
    auto* timer = new QTimer;
    auto* clock = new QElapsedTimer;
    clock->start();
    QObject::connect(timer, &QTimer::timeout, [timer, clock, action, timeoutMs] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal->isVisible()) {
            timer->stop();
            action(modal);
        } else if (clock->elapsed() > timeoutMs) {
            timer->stop();
        } else {
            return;
        }
        timer->deleteLater();
        delete clock;
    });
    timer->start(20);
}

// Pumps events until pred() holds or timeoutMs passes; answers pred().
inline bool WaitFor(const std::function<bool()>& pred, int timeoutMs = 5000) {
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < timeoutMs)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    return pred();
}

} // namespace vektest
