#pragma once
// Small fixtures of the session-apply tests: the shipped settings description, the stand-in
// control's log read by property, and a screen layout of the test's choosing (ScopedScreens.h).
#include "app/settings/Items.h"
#include "ScopedScreens.h"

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
