#pragma once
// The screens as Qt's desktop widget reports them.
#include "app/util/Screens.h"

class DesktopScreenProvider : public ScreenProvider {
public:
    bool available() const override;
    QVector<QRect> screens() const override;
    int primaryScreen() const override;
    bool isVirtualDesktop() const override;
    int screenNumberOf(const QWidget* widget) const override;
};
