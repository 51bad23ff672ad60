#pragma once
// The connection's own icon as stored in the connection file ("VEKIcon": a PNG in Base64). The
// text comes from any connection file, so its size and the picture's dimensions are bounded
// before anything is decoded, and the picture is scaled to the label that shows it.
#include <QPixmap>
#include <QSize>
#include <QString>

constexpr int kConnectionIconMaxTextLength = 256 * 1024;
constexpr int kConnectionIconMaxSide = 256;

// A null pixmap for an empty, oversized or undecodable text.
QPixmap connectionIconFromText(const QString& base64Png, const QSize& target);
