/*
 * Answers the client's questions about local screens: their number, a screen's rectangle, the
 * largest screen, the union of all of them, and a span across side-by-side screens. The geometry
 * itself is pure functions in ScreenGeometry over a list of rectangles; the free functions fetch
 * that list from the current ScreenProvider, which is an installed one or a default desktop-widget
 * provider created on first use. When the provider has no desktop, the functions fall back to
 * fixed rectangles, and these differ between functions.
 */
#include "app/util/Screens.h"

#include "app/log/LogCategory.h"
#include "app/util/DesktopScreenProvider.h"

namespace {

// The widest span spanWorkArea will build, in pixels.
const int kMaxSpanWidth = 4096;

const ScreenProvider* g_provider = nullptr;

const ScreenProvider& defaultProvider() {
    // Built on first use and never replaced; setScreenProvider only changes which provider is
    // asked.
    static DesktopScreenProvider provider;
    return provider;
}

// The first screen (index order) of the same top and bottom as c whose left edge touches c's
// right edge (toRight) or whose right edge touches c's left edge. Screens without width never
// join: they would "touch" themselves for ever.
int adjacentScreen(const QVector<QRect>& screens, const QRect& c, bool toRight) {
    for (int i = 0; i < screens.size(); ++i) {
        const QRect& n = screens[i];
        if (n.width() <= 0 || n.top() != c.top() || n.bottom() != c.bottom())
            continue;
        if (toRight ? n.left() == c.right() + 1 : n.right() + 1 == c.left())
            return i;
    }
    return -1;
}

// An out-of-range index such as -1 gives the first screen, and an empty list gives 640 x 480 at
// the origin.
QRect primaryOf(const QVector<QRect>& screens, int primary) {
    if (screens.isEmpty())
        return QRect(0, 0, 640, 480);
    return screens.value(primary, screens.first());
}

} // namespace

void setScreenProvider(const ScreenProvider* provider) { g_provider = provider; }

const ScreenProvider& screenProvider() { return g_provider ? *g_provider : defaultProvider(); }

namespace ScreenGeometry {

// Grows to the right from the primary screen, then to the left from it again. For screens (0,0
// 1920x1080) and (1920,0 1920x1080) with primary 0, the right pass reaches 3840 wide; a third
// screen of 1920 at x 3840 would make 5760 > 4096, so the pass stops there.
QRect spanWorkArea(const QVector<QRect>& screens, int primary) {
    QRect r = primaryOf(screens, primary);
    const QRect start = r;
    QRect c = start;
    // Each step moves strictly rightwards because screens of zero width never join, so the walk
    // ends even without the width cap.
    for (int n; (n = adjacentScreen(screens, c, true)) >= 0;) {
        const QRect& next = screens[n];
        const int w = r.width() + next.width();
        if (w > kMaxSpanWidth)
            break;
        if (next.left() < r.left() || next.top() < r.top())
            r.moveTopLeft(next.topLeft());
        r.setRight(r.left() + w - 1);
        c = next;
    }
    // The left pass starts again at the primary screen but keeps r's width from the right pass;
    // the right edge is recomputed from the new left edge and the summed width.
    c = start;
    for (int n; (n = adjacentScreen(screens, c, false)) >= 0;) {
        const QRect& next = screens[n];
        const int w = r.width() + next.width();
        if (w > kMaxSpanWidth)
            break;
        r.setLeft(next.left());
        r.setTop(next.top());
        r.setRight(r.left() + w - 1);
        c = next;
    }
    return r;
}

QRect virtualDesktopRect(const QVector<QRect>& screens) {
    // This corner takes part in every min and max, so the left and top of the result are never
    // above 0 and its right edge is never below -1.
    QRect r(QPoint(0, 0), QPoint(-1, -1));
    for (const QRect& s : screens) {
        qDebug() << LogDisplay << s.left() << s.right() << s.top() << s.bottom();
        r.setLeft(qMin(r.left(), s.left()));
        r.setTop(qMin(r.top(), s.top()));
        r.setRight(qMax(r.right(), s.right()));
        r.setBottom(qMax(r.bottom(), s.bottom()));
    }
    return r;
}

QSize largestScreenSize(const QVector<QRect>& screens) {
    // A screen replaces the best one only if it is wider, or equally wide and taller, so a single
    // 640 x 400 screen still gives 640 x 480.
    QSize best(640, 480);
    for (const QRect& s : screens) {
        if (s.width() > best.width() ||
            (s.width() == best.width() && s.height() > best.height()))
            best = s.size();
    }
    return best;
}

int screenIndexAt(const QVector<QRect>& screens, const QPoint& point) {
    for (int i = 0; i < screens.size(); ++i) {
        // Where screens overlap, the lowest index wins.
        if (screens[i].contains(point))
            return i;
    }
    return -1;
}

} // namespace ScreenGeometry

// Does not check available(); the count is whatever list the provider returns.
int screenCount() { return screenProvider().screens().size(); }

QRect screenRect(int n) {
    const ScreenProvider& p = screenProvider();
    // Without a desktop the answer is 640 x 480, unlike the empty rectangle of screenRectAt and
    // screenRectOf.
    if (!p.available())
        return QRect(0, 0, 640, 480);
    const QVector<QRect> screens = p.screens();
    // An index outside the list asks for the primary screen instead.
    if (n < 0 || n >= screens.size())
        n = p.primaryScreen();
    return primaryOf(screens, n);
}

QRect screenRectAt(const QPoint& point) {
    const ScreenProvider& p = screenProvider();
    if (!p.available())
        return QRect(0, 0, 0, 0);
    const QVector<QRect> screens = p.screens();
    const int n = ScreenGeometry::screenIndexAt(screens, point);
    // A point that lies on no screen gives the primary screen.
    return primaryOf(screens, n >= 0 ? n : p.primaryScreen());
}

QRect screenRectOf(const QWidget* widget) {
    const ScreenProvider& p = screenProvider();
    if (!p.available())
        return QRect(0, 0, 0, 0);
    return primaryOf(p.screens(), p.screenNumberOf(widget));
}

QSize largestScreenSize() { return ScreenGeometry::largestScreenSize(screenProvider().screens()); }

QRect virtualDesktopRect() { return ScreenGeometry::virtualDesktopRect(screenProvider().screens()); }

QRect spanWorkArea() {
    const ScreenProvider& p = screenProvider();
    return ScreenGeometry::spanWorkArea(p.screens(), p.primaryScreen());
}

void logScreens(const QWidget* widget) {
    const ScreenProvider& p = screenProvider();
    const QVector<QRect> screens = p.screens();
    qDebug() << LogDisplay << "NumScreens:" << screens.size();
    qDebug() << LogDisplay << "IsVirtualDesktop:" << (p.isVirtualDesktop() ? "true" : "false");
    qDebug() << LogDisplay << "PrimaryScreen:" << p.primaryScreen();
    for (int i = 0; i < screens.size(); ++i) {
        const QRect& s = screens[i];
        qDebug() << LogDisplay << "Screen" << i << ":" << s.x() << "/" << s.y() << " - "
                 << s.width() << "x" << s.height();
    }
    // Logs the screen chosen by the same rule screenRectOf uses, with the first screen standing in
    // for an out-of-range index.
    const int n = p.screenNumberOf(widget);
    const QRect s = primaryOf(screens, n);
    qDebug() << LogDisplay << "Widget's screen:" << n << "," << s.x() << "/" << s.y() << " - "
             << s.width() << "x" << s.height();
}
