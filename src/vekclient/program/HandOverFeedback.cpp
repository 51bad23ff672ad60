#include "program/HandOverFeedback.h"

#include "dialogs/small/ConnectDialog.h"

#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <windows.h>

#include <atomic>
#include <memory>

namespace {

// Ends the worker's wait at once when it answers.
class DoneEvent {
public:
    DoneEvent() : handle_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~DoneEvent()
    {
        if (handle_)
            CloseHandle(handle_);
    }
    DoneEvent(const DoneEvent&) = delete;
    DoneEvent& operator=(const DoneEvent&) = delete;
    void set() const
    {
        if (handle_)
            SetEvent(handle_);
    }
    // True when set within ms; without an event it answers false and the caller polls.
    bool wait(DWORD ms) const { return handle_ && WaitForSingleObject(handle_, ms) == WAIT_OBJECT_0; }

private:
    HANDLE handle_;
};

} // namespace

int HandOverFeedback::run(const std::function<int()>& open, bool& cancelled) const
{
    cancelled = false;
    std::atomic<bool> done{false};
    int result = 0;
    DoneEvent answered;
    // Started by Qt rather than as a plain thread: open uses Qt, which adopts a plain thread and
    // watches for its end from a thread of its own, and Qt 5's watcher divides by the length of a
    // list that the static destructors empty. A handed-over client exits right after this, and
    // when the worker's end reached the watcher only then, its exit crashed.
    const std::unique_ptr<QThread> worker(QThread::create([&] {
        result = open();
        done = true;
        answered.set();
    }));
    worker->start();

    if (!answered.wait(DWORD(showAfterMs > 0 ? showAfterMs : 0)) && !done) {
        bool cancelFlag = false;
        ConnectDialog dialog(nullptr);
        dialog.setServerText(server);
        dialog.setInfoText(QStringLiteral("Initiating remote connection..."));
        dialog.setCancelFlag(&cancelFlag);
        dialog.show();
        if (shown)
            shown(dialog);
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (cancelFlag && !cancelled) {
                cancelled = true;
                if (cancel)
                    cancel();
            }
            if (done)
                loop.quit();
        });
        poll.start(20);
        if (!done)
            loop.exec();
        poll.stop();
        dialog.hide();
    }
    worker->wait();
    return result;
}
