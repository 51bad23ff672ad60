// A stand-in for the connection manager program beside the client, for the logon dialog's tests.
//   FakeConnectionManager answer <key> <size> <new name>: creates the feedback segment, prints
//       "ready", waits for the client's state "1", then answers "0" with the new name at 522;
//       ends when the client writes "2" or after 120 s.
//   FakeConnectionManager silent <key> <size>: creates the segment, prints "ready", never answers;
//       ends when "2" is written or after 120 s.
//   FakeConnectionManager /syncshortcuts: appends its arguments as one line to the file named by
//       VEK_FAKE_MANAGER_MARKER.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSharedMemory>
#include <QThread>
#include <cstdio>
#include <cstring>

namespace {

char stateOf(QSharedMemory& memory) {
    memory.lock();
    const char state = static_cast<const char*>(memory.constData())[0];
    memory.unlock();
    return state;
}

int serve(const QString& key, int size, const QByteArray& newName, bool answer) {
    QSharedMemory memory(key);
    if (!memory.create(size)) {
        std::printf("create failed: %s\n", qPrintable(memory.errorString()));
        return 2;
    }
    memory.lock();
    std::memset(memory.data(), 0, size_t(size));
    memory.unlock();
    std::printf("ready\n");
    std::fflush(stdout);
    QElapsedTimer clock;
    clock.start();
    bool answered = false;
    while (clock.elapsed() < 120000) {
        const char state = stateOf(memory);
        if (state == '2')
            return 0;
        if (answer && !answered && state == '1') {
            memory.lock();
            char* data = static_cast<char*>(memory.data());
            const int room = size - 522 - 1;
            const int length = qMin(room, newName.size());
            std::memcpy(data + 522, newName.constData(), size_t(length));
            data[522 + length] = 0;
            data[0] = '0';
            memory.unlock();
            answered = true;
            std::printf("answered\n");
            std::fflush(stdout);
        }
        QThread::msleep(10);
    }
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.value(0) == QLatin1String("/syncshortcuts")) {
        QFile marker(qEnvironmentVariable("VEK_FAKE_MANAGER_MARKER"));
        if (!marker.open(QIODevice::Append))
            return 3;
        marker.write(args.join(QLatin1Char(' ')).toUtf8() + "\n");
        return 0;
    }
    if (args.size() >= 3 && (args[0] == QLatin1String("answer") || args[0] == QLatin1String("silent")))
        return serve(args[1], args[2].toInt(), args.value(3).toUtf8(), args[0] == QLatin1String("answer"));
    return 4;
}
