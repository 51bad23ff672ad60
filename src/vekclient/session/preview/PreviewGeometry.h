#pragma once
// Where the connection preview puts its parts in the session window's client area, and how the
// control's host window is scaled so that the control, which scales its picture to its window,
// shows exactly the visible part of the remote desktop in the preview's middle area.
// Rectangles of the desktop are inclusive (QRect: width = right - left + 1).
#include <QPoint>
#include <QRect>
#include <QSize>

constexpr int PreviewStatusHeight = 148;
constexpr int PreviewButtonBarHeight = 48;
constexpr int PreviewReservedHeight = 196; // status panel and button bar together

// A window region as CreateRectRgn takes it: right and bottom exclusive.
struct RegionBox {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const RegionBox& o) const { return left == o.left && top == o.top && right == o.right && bottom == o.bottom; }
};

struct HostPlacement {
    QPoint position; // of the host window in the client area
    QSize size;      // of the host window
    RegionBox region; // the host window's visible part, in its own coordinates
};

// Scales the host window into area (width a, height b at x c, y d). The offset is the visible
// rectangle's distance from the desktop rectangle's corner, so a desktop that starts left of or
// above the primary screen is placed right; a rectangle without width or height (none known yet)
// shows the whole desktop in the area instead of dividing by zero.
HostPlacement scaleHostIntoArea(const QRect& area, const QRect& desktop, const QRect& visible);

struct PreviewLayout {
    QRect status;            // x 0, y 0, width W, height 148
    QRect buttonBar;         // x 0, y H - 48, width W, height 48
    bool hostScaled = false; // H > 196: the host window is scaled into the middle
    HostPlacement host;      // when scaled
    QPoint hostOutOfSight;   // otherwise: moved (not resized) to 0, H, below the client area
};

PreviewLayout layoutPreview(const QSize& client, const QRect& desktop, const QRect& visible);
