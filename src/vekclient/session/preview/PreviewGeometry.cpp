/*
 * Splits the preview client area into a status strip, a button bar and the host area between them.
 * The host is scaled and shifted so the visible part of the remote desktop fills that area; a
 * client no taller than PreviewReservedHeight parks the host below it instead.
 */
#include "session/preview/PreviewGeometry.h"

HostPlacement scaleHostIntoArea(const QRect& area, const QRect& desktop, const QRect& visible)
{
    const qint64 a = area.width(), b = area.height();
    HostPlacement placement;
    // Empty rectangles would divide by zero, so the host fills the area unscaled.
    if (desktop.width() <= 0 || desktop.height() <= 0 || visible.width() <= 0 || visible.height() <= 0) {
        placement.position = area.topLeft();
        placement.size = QSize(int(a), int(b));
        placement.region = RegionBox{0, 0, int(a), int(b)};
        return placement;
    }
    // Integer arithmetic, multiplication first; 64 bits so that no product overflows.
    const qint64 hostWidth = a * desktop.width() / visible.width();
    const qint64 hostHeight = b * desktop.height() / visible.height();
    // Example: area 400 wide, desktop 2000 wide, visible part 1000 wide starting 500 in. The host
    // is 800 wide with offset 200, so its left edge is at area.left - 200 and the region runs from
    // x 200 to 600.
    const qint64 offsetX = hostWidth * (visible.left() - desktop.left()) / desktop.width();
    const qint64 offsetY = hostHeight * (visible.top() - desktop.top()) / desktop.height();
    placement.position = QPoint(int(area.left() - offsetX), int(area.top() - offsetY));
    placement.size = QSize(int(hostWidth), int(hostHeight));
    placement.region = RegionBox{int(offsetX), int(offsetY), int(a + offsetX), int(b + offsetY)};
    return placement;
}

PreviewLayout layoutPreview(const QSize& client, const QRect& desktop, const QRect& visible)
{
    const int w = client.width(), h = client.height();
    PreviewLayout layout;
    layout.status = QRect(0, 0, w, PreviewStatusHeight);
    layout.buttonBar = QRect(0, h - PreviewButtonBarHeight, w, PreviewButtonBarHeight);
    layout.hostScaled = h > PreviewReservedHeight;
    if (layout.hostScaled)
        layout.host = scaleHostIntoArea(QRect(0, PreviewStatusHeight, w, h - PreviewReservedHeight), desktop, visible);
    else
        layout.hostOutOfSight = QPoint(0, h);
    return layout;
}
