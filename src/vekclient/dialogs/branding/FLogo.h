#pragma once
#include <QFrame>
#include <QRectF>

class QLayout;
class QVBoxLayout;
class TLogo;
class TMagicFrame;

// The product header: the logo with a status text beside it, over the activity line.
class FLogo : public QFrame {
    Q_OBJECT
public:
    explicit FLogo(QWidget* parent = nullptr);
    ~FLogo() override;

    void attachTo(QWidget* widget);
    bool setLogo(const QString& svgPath, const QRectF& target);
    void setStatusText(const QString& richText, int indent);
    void setAnimated(bool on);

    TLogo* logo() const { return logo_; }
    TMagicFrame* line() const { return line_; }
    QString statusText() const { return statusText_; }
    int statusIndent() const { return statusIndent_; }

private:
    QLayout* placedIn_ = nullptr;  // not owned
    QVBoxLayout* layout_;
    TLogo* logo_;
    TMagicFrame* line_;
    QString statusText_;
    int statusIndent_ = -1;
};
