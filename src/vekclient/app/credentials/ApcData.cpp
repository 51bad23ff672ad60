#include "app/credentials/ApcData.h"

#include <QByteArray>
#include <cstring>

#include "app/credentials/AnonymousPipeClient.h"
#include "app/credentials/AnonymousPipeServer.h"
#include "app/credentials/CredentialStore.h"
#include "app/log/LogCategory.h"

namespace {

constexpr DWORD kReadBytes = 520;
// Two Base64 texts of protected secrets of at most 520 plain bytes each, with room for the
// data form's headers; anything longer is not a hand-over from our own parent.
constexpr int kMaxApcBytes = 16384;

} // namespace

bool writeApcData(AnonymousPipeServer& pipe, CredentialStore& store)
{
    const QString text = store.toString();
    return pipe.write(text.utf16(), static_cast<DWORD>((text.size() + 1) * sizeof(ushort)));
}

bool relaunchWithCredentials(AnonymousPipeServer& pipe, const QString& program,
                             const QString& arguments, CredentialStore& store)
{
    if (!pipe.start(program, arguments)) {
        store.wipe();
        return false;
    }
    return writeApcData(pipe, store);
}

bool readApcData(AnonymousPipeClient& pipe, CredentialStore& store)
{
    store.wipe();
    if (!pipe.start())
        return false;
    // Reads need not end on a character boundary: collect the bytes, decode what is whole.
    QByteArray received;
    char buffer[kReadBytes];
    for (;;) {
        memset(buffer, 0, sizeof(buffer));
        DWORD got = 0;
        if (!pipe.read(buffer, sizeof(buffer), &got) || got == 0)
            return false;
        received.append(buffer, static_cast<int>(got));
        if (received.size() > kMaxApcBytes) {
            qDebug() << LogAnonymousPipeClient << "APC data too long";
            return false;
        }
        const int chars = received.size() / 2;
        QString text(reinterpret_cast<const QChar*>(received.constData()), chars);
        const int terminator = text.indexOf(QChar(0));
        if (terminator >= 0)
            text.truncate(terminator);
        if (text.count(QLatin1Char(';')) > 5)
            return store.fromString(text);
        if (terminator >= 0) {
            qDebug() << LogAnonymousPipeClient << "APC data incomplete";
            return false;
        }
    }
}
