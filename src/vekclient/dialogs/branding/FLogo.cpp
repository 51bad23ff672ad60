/*
 * Builds a header frame that stacks a logo label over a thin activity line in a zero-margin
 * vertical layout, and passes logo loading, status text and animation on to those two children.
 * attachTo places the frame in a container's layout and creates a vertical one when the container
 * has none. The status text and indent are kept so they can be read back.
 */
#include "dialogs/branding/FLogo.h"

#include <QVBoxLayout>

#include "dialogs/branding/TLogo.h"
#include "dialogs/branding/TMagicFrame.h"

FLogo::FLogo(QWidget* parent)
    : QFrame(parent), layout_(new QVBoxLayout(this)), logo_(new TLogo(this)),
      line_(new TMagicFrame(this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    logo_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    logo_->setTextFormat(Qt::RichText);
    logo_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    logo_->setWordWrap(true);
    logo_->setFont(QFont("Arial", 16));
    logo_->setStyleSheet("background: QLinearGradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 #ccf, "
                         "stop: 1 #fff);");
    line_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    line_->setLineWidth(4);
    line_->setFrameShape(QFrame::HLine);
    line_->setFrameShadow(QFrame::Sunken);
    layout_->addWidget(logo_);
    layout_->addWidget(line_);
}

FLogo::~FLogo() = default;

void FLogo::attachTo(QWidget* widget) {
    QLayout* layout = widget->layout();
    if (!layout)
        layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(this);
    placedIn_ = layout;
}

bool FLogo::setLogo(const QString& svgPath, const QRectF& target) {
    return logo_->load(svgPath, target);
}

void FLogo::setStatusText(const QString& richText, int indent) {
    statusText_ = richText;
    statusIndent_ = indent;
    // The indent becomes the width of an empty first table cell, so the text starts that many
    // pixels in. With an indent of 70, a logo drawn at x 5 with width 63 ends at 68 and stays
    // clear of the text.
    logo_->setText(QString("<table><td width=%1></td><td>%2</td></table>").arg(indent).arg(richText));
}

void FLogo::setAnimated(bool on) { line_->setAnimated(on); }
