/*
 * Answers ScreenProvider from Qt's screen list, and gives empty, false or zero answers when the
 * process has no GUI application object.
 */
#include "app/util/DesktopScreenProvider.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace {
// Screens exist only once a GUI application object does.
bool hasDesktop() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; }
} // namespace

bool DesktopScreenProvider::available() const { return hasDesktop(); }

QVector<QRect> DesktopScreenProvider::screens() const {
    QVector<QRect> result;
    if (hasDesktop()) {
        for (QScreen* s : QGuiApplication::screens())
            result.append(s->geometry());
    }
    return result;
}

int DesktopScreenProvider::primaryScreen() const {
    if (!hasDesktop())
        return 0;
    // indexOf gives -1 when the primary screen is not in the list, and qMax turns that into 0.
    return qMax(0, QGuiApplication::screens().indexOf(QGuiApplication::primaryScreen()));
}

bool DesktopScreenProvider::isVirtualDesktop() const {
    QScreen* primary = hasDesktop() ? QGuiApplication::primaryScreen() : nullptr;
    // More than one virtual sibling means the screens form one virtual desktop.
    return primary && primary->virtualSiblings().size() > 1;
}

int DesktopScreenProvider::screenNumberOf(const QWidget* widget) const {
    if (!hasDesktop() || !widget)
        return primaryScreen();
    // The screen that holds the widget's centre, as the desktop widget would answer.
    const QRect frame = widget->window()->frameGeometry();
    const int n = QGuiApplication::screens().indexOf(QGuiApplication::screenAt(frame.center()));
    // screenAt is null when the centre lies on no screen, which indexOf reports as -1, so such a
    // widget gets the primary screen's number.
    return n >= 0 ? n : primaryScreen();
}
