#pragma once
// Collects the client's log lines (with every category enabled) while it lives.
#include <QStringList>

class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const QStringList& lines() const;
    bool contains(const QString& text) const; // some line holds the text
    void clear();
};
