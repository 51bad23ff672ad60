#pragma once
// Windows icons to Qt pixmaps and back. The colour bitmap's alpha channel is kept; icons without
// alpha take their transparency from the mask. Every bitmap and device context made on the way
// is destroyed before returning; the icon handed in stays the caller's.
#include <QImage>
#include <QPixmap>

#include "app/util/WinHandles.h"

QImage imageFromHICON(HICON icon);
QPixmap pixmapFromHICON(HICON icon);
// An icon of the image's size; the caller owns it (the IconHandle destroys it).
IconHandle iconFromImage(const QImage& image);
IconHandle iconFromPixmap(const QPixmap& pixmap);
