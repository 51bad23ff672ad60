#pragma once
// A screen layout of the test's choosing for the client's screen functions (a virtual display
// under test shows one screen only); installed while the object lives.
#include "app/util/Screens.h"

#include <QRect>
#include <QVector>

class ScopedScreens : public ScreenProvider {
public:
    explicit ScopedScreens(QVector<QRect> screens, int primary = 0) : m_screens(std::move(screens)), m_primary(primary)
    {
        setScreenProvider(this);
    }
    ~ScopedScreens() override { setScreenProvider(nullptr); }
    ScopedScreens(const ScopedScreens&) = delete;
    ScopedScreens& operator=(const ScopedScreens&) = delete;

    bool available() const override { return true; }
    QVector<QRect> screens() const override { return m_screens; }
    int primaryScreen() const override { return m_primary; }
    bool isVirtualDesktop() const override { return true; }
    int screenNumberOf(const QWidget*) const override { return m_primary; }

private:
    QVector<QRect> m_screens;
    int m_primary;
};
