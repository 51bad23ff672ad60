#pragma once
// Small fixtures of the client utility tests: the application object and a log recorder.
#include <QApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QStringList>
#include <ostream>

#include "app/log/LogCategory.h"

// Readable test failures for Qt texts.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

// The one widget application of a test program (the Windows platform plug-in, a real display).
inline QApplication& TestApp() {
    static int argc = 1;
    static char arg0[] = "vekclient_util_test";
    static char* argv[] = {arg0, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Records every client log line written while it lives (all categories enabled).
class LogRecorder {
public:
    LogRecorder() {
        setEnabledCategoryNames(QStringLiteral("all"));
        current() = this;
        previous_ = qInstallMessageHandler(&LogRecorder::handler);
    }
    ~LogRecorder() {
        qInstallMessageHandler(previous_);
        current() = nullptr;
        setEnabledCategoryNames(QString());
    }
    LogRecorder(const LogRecorder&) = delete;
    LogRecorder& operator=(const LogRecorder&) = delete;

    QStringList lines() const {
        QMutexLocker lock(&mutex_);
        return lines_;
    }
    QString text() const { return lines().join(QLatin1Char('\n')); }
    bool contains(const QString& part) const { return text().contains(part); }
    void clear() {
        QMutexLocker lock(&mutex_);
        lines_.clear();
    }

private:
    static LogRecorder*& current() {
        static LogRecorder* recorder = nullptr;
        return recorder;
    }
    static void handler(QtMsgType, const QMessageLogContext&, const QString& message) {
        if (LogRecorder* r = current()) {
            QMutexLocker lock(&r->mutex_);
            r->lines_.append(message);
        }
    }

    mutable QMutex mutex_;
    QStringList lines_;
    QtMessageHandler previous_ = nullptr;
};
