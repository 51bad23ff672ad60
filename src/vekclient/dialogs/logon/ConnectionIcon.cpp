/*
 * Turns Base64 PNG text from a connection file into a pixmap of the requested size. Empty text,
 * text over the length limit and pictures whose header reports a side over the limit are refused
 * before any pixel is decoded.
 */
#include "dialogs/logon/ConnectionIcon.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

#include "app/log/LogCategory.h"

QPixmap connectionIconFromText(const QString& base64Png, const QSize& target) {
    if (base64Png.isEmpty())
        return QPixmap();
    if (base64Png.size() > kConnectionIconMaxTextLength) {
        qDebug() << LogMain << "connection icon text too long:" << base64Png.size();
        return QPixmap();
    }
    QByteArray bytes = QByteArray::fromBase64(base64Png.toLatin1());
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "PNG");
    // The header alone gives the size: nothing larger is decoded.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > kConnectionIconMaxSide || size.height() > kConnectionIconMaxSide) {
        qDebug() << LogMain << "connection icon refused, size" << size;
        return QPixmap();
    }
    QImage image;
    if (!reader.read(&image))
        return QPixmap();
    if (image.size() != target)
        image = image.scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return QPixmap::fromImage(image);
}
