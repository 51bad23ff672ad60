#pragma once
#include <QColor>
#include <QFrame>

// A thin sunken line that can show a green glow travelling left to right: the activity
// indicator under the product header.
class TMagicFrame : public QFrame {
    Q_OBJECT
public:
    explicit TMagicFrame(QWidget* parent = nullptr);
    ~TMagicFrame() override;

    void setAnimated(bool on);
    bool isAnimated() const { return animating_ == 1; }
    bool hasTimer() const { return timerId_ != 0; }
    int position() const { return position_; }
    void setPosition(int position) { position_ = position; }
    // One timer step: what a tick of the 20 ms timer does.
    void advance();

protected:
    void timerEvent(QTimerEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int animating_ = 0;
    int timerId_ = 0;
    int position_ = 0;  // 0 to 9999
    double stop2_ = 0.25;
    int margin_ = 0;
    QColor colour1_{255, 255, 255};
    QColor colour2_{10, 200, 10};
    QColor colour3_{255, 255, 255};
    bool topAligned_ = true;
    int step_ = 100;
};
