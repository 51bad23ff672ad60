#pragma once
// Small fixtures of the session-apply tests: a screen layout of the test's choosing, the shipped
// settings description loaded into a connection, and the stand-in control's log read by property.
#include "app/settings/Items.h"
#include "app/util/Screens.h"

#include <QCoreApplication>
#include <QDir>
#include <QString>
#include <QVector>
#include <QWidget>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

// (PrintTo for Qt texts comes with UtilTestSupport.h, which every test here includes.)
#include "UtilTestSupport.h"

// Screens as the test lays them out; installed while the object lives.
class ScopedScreens : public ScreenProvider {
public:
    ScopedScreens(QVector<QRect> screens, int primary = 0) : m_screens(std::move(screens)), m_primary(primary) {
        setScreenProvider(this);
    }
    ~ScopedScreens() override { setScreenProvider(nullptr); }
    bool available() const override { return true; }
    QVector<QRect> screens() const override { return m_screens; }
    int primaryScreen() const override { return m_primary; }
    bool isVirtualDesktop() const override { return true; }
    int screenNumberOf(const QWidget*) const override { return m_primary; }

private:
    QVector<QRect> m_screens;
    int m_primary;
};

// The description file the client ships, beside the test program.
inline QString ShippedDescriptionFile()
{
    return QDir(qEnvironmentVariable("VEK_BIN_DIR", QDir::currentPath())).filePath(QStringLiteral("extrasettings.dat"));
}

// Lines of the stand-in's log that start with prefix ("put adv RDPPort="), in order.
inline std::vector<std::string> LinesStarting(const std::vector<std::string>& lines, const std::string& prefix)
{
    std::vector<std::string> found;
    for (const std::string& line : lines)
        if (line.compare(0, prefix.size(), prefix) == 0)
            found.push_back(line);
    return found;
}
