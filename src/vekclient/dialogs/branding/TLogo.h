#pragma once
#include <QLabel>
#include <QRectF>

class QSvgRenderer;

// A label that paints an SVG logo under its rich text.
class TLogo : public QLabel {
    Q_OBJECT
public:
    explicit TLogo(QWidget* parent = nullptr);
    // False (and nothing changed) when the file cannot be loaded as SVG.
    bool load(const QString& svgPath, const QRectF& target);
    bool hasLogo() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QSvgRenderer* renderer_;
    QRectF target_;
};
