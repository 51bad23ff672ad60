// The relaunched client's side of the credential hand-over, for the two-process test: reads the
// APCData text from standard input, restores both secrets and writes what it got next to its own
// program file ("<program>.result"), so that the test also sees which program ran.
// "/data" makes it use the data form (no memory protection), as the parent did.
#include <QString>
#include <cstdio>
#include <string>
#include <windows.h>

#include "app/credentials/AnonymousPipeClient.h"
#include "app/credentials/ApcData.h"
#include "app/credentials/CredentialStore.h"
#include "app/credentials/LazyLibrary.h"

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

// Written whole under a temporary name, then renamed: the test never reads half a result.
void report(const std::wstring& path, const QString& text)
{
    const std::wstring temporary = path + L".tmp";
    FILE* file = _wfopen(temporary.c_str(), L"wb");
    if (!file)
        return;
    const QByteArray utf8 = text.toUtf8();
    fwrite(utf8.constData(), 1, utf8.size(), file);
    fclose(file);
    MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    // Log lines would go to standard error, which is the parent's pipe that nobody reads.
    qInstallMessageHandler(&quiet);
    static const LazyLibrary::MemoryProtector none = {nullptr, nullptr};
    bool sawApc = false;
    for (int i = 1; i < argc; ++i) {
        if (wcscmp(argv[i], L"/data") == 0)
            LazyLibrary::setMemoryProtector(&none);
        if (wcscmp(argv[i], L"/apc") == 0)
            sawApc = true;
    }
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::wstring result = std::wstring(self) + L".result";

    CredentialStore store;
    AnonymousPipeClient pipe;
    if (!sawApc || !readApcData(pipe, store)) {
        report(result, QStringLiteral("fail\nflags %1\n").arg(store.flags()));
        return 1;
    }
    if (!store.unprotectUserName() || !store.unprotectPassword()) {
        report(result, QStringLiteral("unprotect failed\n"));
        return 1;
    }
    report(result, QStringLiteral("ok\n%1\n%2\n")
                       .arg(QString::fromWCharArray(store.userName()),
                            QString::fromWCharArray(store.password())));
    return 0;
}
