#include "dialogs/branding/TLogo.h"

#include <QPainter>
#include <QSvgRenderer>

TLogo::TLogo(QWidget* parent) : QLabel(parent), renderer_(new QSvgRenderer(this)) {}

bool TLogo::load(const QString& svgPath, const QRectF& target) {
    // Load into a scratch renderer first: a failed load must leave the current logo as it was.
    QSvgRenderer probe;
    if (!probe.load(svgPath) || !probe.isValid())
        return false;
    renderer_->load(svgPath);
    target_ = target;
    update();
    return true;
}

bool TLogo::hasLogo() const { return renderer_->isValid(); }

void TLogo::paintEvent(QPaintEvent* event) {
    if (renderer_->isValid()) {
        QPainter painter(this);
        renderer_->render(&painter, target_);
    }
    QLabel::paintEvent(event);
}
