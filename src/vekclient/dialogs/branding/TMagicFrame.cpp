/*
 * Draws a sunken line that, while animated, paints a repeating gradient band along its top and
 * moves it on one 20 ms timer. setAnimated starts a timer only when none is running, and it or the
 * destructor kills it; painting and ticks both depend on that state.
 */
#include "dialogs/branding/TMagicFrame.h"

#include <QLinearGradient>
#include <QPainter>
#include <QTimerEvent>

TMagicFrame::TMagicFrame(QWidget* parent) : QFrame(parent) {}

TMagicFrame::~TMagicFrame() { setAnimated(false); }

void TMagicFrame::setAnimated(bool on) {
    if (on) {
        animating_ = 1;
        // A second start must not leave the first timer running for ever.
        if (timerId_ == 0)
            timerId_ = startTimer(20);
    } else {
        animating_ = 0;
        if (timerId_ != 0) {
            killTimer(timerId_);
            timerId_ = 0;
        }
    }
    update();
}

void TMagicFrame::advance() {
    position_ += step_;
    if (position_ >= 9999)
        position_ = 0;
    update();
}

void TMagicFrame::timerEvent(QTimerEvent* event) {
    if (event->timerId() == timerId_)
        advance();
    else
        QFrame::timerEvent(event);
}

void TMagicFrame::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    if (animating_ != 1)
        return;
    const int w = rect().width();
    // Each tick moves the position by 100 and wraps it at 9999, so there are 100 positions, one
    // sweep every two seconds. On a 400-pixel line, position 2500 gives x = 100.
    const double x = position_ / 10000.0 * w;
    QLinearGradient glow(x, 0, x + w, 0);
    glow.setSpread(QGradient::RepeatSpread);
    glow.setColorAt(0, colour1_);
    glow.setColorAt(stop2_, colour2_);
    glow.setColorAt(0.5, colour3_);
    QPainter painter(this);
    if (topAligned_)
        painter.fillRect(QRect(margin_, 0, w - 2 * margin_, 4), glow);
    else
        painter.fillRect(QRect(margin_, 1, w - 2 * margin_, 3), glow);
}
