#pragma once
// Screen questions of the client: how large the remote desktop may be, which screens a "span"
// covers. The geometry is computed from a list of screen rectangles (pure functions below) that a
// ScreenProvider supplies; the default provider asks Qt's desktop widget, tests install their own
// layouts (a virtual display under test shows one screen only).
// Rectangles are Qt rectangles: right and bottom are inclusive (width = right - left + 1).
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QVector>

class QWidget;

// One view of the local screens.
class ScreenProvider {
public:
    virtual ~ScreenProvider() = default;
    // False when there is no desktop to ask (no application object yet).
    virtual bool available() const = 0;
    virtual QVector<QRect> screens() const = 0;
    virtual int primaryScreen() const = 0;
    virtual bool isVirtualDesktop() const = 0;
    // The index of the screen that shows most of the widget (the primary screen for none).
    virtual int screenNumberOf(const QWidget* widget) const = 0;
};

// The provider every screen function asks; null restores the desktop widget's provider.
// The provider is not owned.
void setScreenProvider(const ScreenProvider* provider);
const ScreenProvider& screenProvider();

// Pure geometry over a list of screens (index order as the desktop gives them).
namespace ScreenGeometry {
// Primary screen grown over side-by-side screens of the same top and bottom, at most 4096 wide.
QRect spanWorkArea(const QVector<QRect>& screens, int primary);
// Union of all screens; the empty rectangle 0,0 - (-1),(-1) for none.
QRect virtualDesktopRect(const QVector<QRect>& screens);
// Width and height of the widest screen (the taller of equally wide), at least 640 x 480.
QSize largestScreenSize(const QVector<QRect>& screens);
// Index of the screen that contains the point, -1 for none.
int screenIndexAt(const QVector<QRect>& screens, const QPoint& point);
} // namespace ScreenGeometry

int screenCount();
QRect screenRect(int n);
QRect screenRectAt(const QPoint& point);
QRect screenRectOf(const QWidget* widget);
QSize largestScreenSize();
QRect virtualDesktopRect();
QRect spanWorkArea();
void logScreens(const QWidget* widget);
