/*
 * Captures every Qt log message into one file-wide list while a LogCapture lives: construction
 * empties the list, enables all categories and installs the handler. Destroying any instance
 * restores Qt's default handler, so capture stops for all instances.
 */
#include "LogCapture.h"

#include "app/log/LogCategory.h"

#include <QtGlobal>

namespace {

QStringList g_captured;

void capture(QtMsgType, const QMessageLogContext&, const QString& message) { g_captured.append(message); }

} // namespace

LogCapture::LogCapture() {
    g_captured.clear();
    setEnabledCategoryNames(QStringLiteral("all"));
    qInstallMessageHandler(capture);
}

LogCapture::~LogCapture() { qInstallMessageHandler(nullptr); }

const QStringList& LogCapture::lines() const { return g_captured; }

bool LogCapture::contains(const QString& text) const {
    for (const QString& line : g_captured)
        if (line.contains(text))
            return true;
    return false;
}

void LogCapture::clear() { g_captured.clear(); }
