/*
 * Turns a host name into its IPv4 addresses as dotted texts, and starts and stops Winsock for the
 * process. resolveHost first tries the name as a numeric address and only then asks the full
 * resolver, so a literal address never reaches a name service. Each lookup goes through one
 * pluggable resolver and releaser pair (the system getaddrinfo and freeaddrinfo when none is set),
 * and every list it gets back is freed through the matching releaser. The resolver calls depend on
 * Winsock having been started with startWinsock.
 */
#include "app/util/Networking.h"

#include "app/log/LogCategory.h"

namespace {

// The installed pair, null meaning the system functions; a list from g_resolve is freed by
// g_release when that is set, so the two have to agree on how the list was allocated.
GetAddrInfoFunction g_resolve = nullptr;
FreeAddrInfoFunction g_release = nullptr;

// The service argument is always null: only addresses are wanted, so no port is filled in.
int callResolve(const char* host, const ADDRINFOA* hints, ADDRINFOA** result) {
    return g_resolve ? g_resolve(host, nullptr, hints, result)
                     : getaddrinfo(host, nullptr, hints, result);
}

// A failed call can leave the list null, and that is skipped here.
void callRelease(ADDRINFOA* info) {
    if (!info)
        return;
    if (g_release)
        g_release(info);
    else
        freeaddrinfo(info);
}

// Keeps only AF_INET entries that carry an address; inet_ntoa writes into a shared buffer, so each
// text is copied into a QString before the next entry is read.
QStringList ipv4Texts(const ADDRINFOA* list) {
    QStringList result;
    for (const ADDRINFOA* p = list; p; p = p->ai_next) {
        if (p->ai_family != AF_INET || !p->ai_addr)
            continue;
        const auto* address = reinterpret_cast<const sockaddr_in*>(p->ai_addr);
        result.append(QString::fromLatin1(inet_ntoa(address->sin_addr)));
    }
    return result;
}

} // namespace

void setAddressResolver(GetAddrInfoFunction resolve, FreeAddrInfoFunction release) {
    g_resolve = resolve;
    g_release = release;
}

QStringList resolveHost(const QString& hostName) {
    // The ANSI getaddrinfo takes bytes in the local code page.
    const QByteArray host = hostName.toLocal8Bit();
    ADDRINFOA hints = {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;

    // A literal address is its own answer: read as a number only, it never reaches a name
    // service, so nothing is looked up in reverse.
    ADDRINFOA* list = nullptr;
    ADDRINFOA numeric = hints;
    numeric.ai_flags = AI_NUMERICHOST;
    if (callResolve(host.constData(), &numeric, &list) == 0) {
        const QStringList result = ipv4Texts(list);
        callRelease(list);
        return result;
    }
    // Clears whatever the failed numeric call may have left, so the second call starts from an
    // empty list.
    list = nullptr;

    const int error = callResolve(host.constData(), &hints, &list);
    if (error != 0) {
        if (error == WSAHOST_NOT_FOUND)
            qDebug() << LogNetworking << "Host not found";
        else if (error == WSANO_DATA)
            qDebug() << LogNetworking << "No data record found";
        else
            qDebug() << LogNetworking << "Function failed with error:" << error;
        // Released on failure too, in case the resolver handed back a partial list.
        callRelease(list);
        return QStringList();
    }
    const QStringList result = ipv4Texts(list);
    callRelease(list);
    return result;
}

bool startWinsock() {
    WSADATA data = {};
    // Asks for Winsock version 2.2.
    const int error = WSAStartup(MAKEWORD(2, 2), &data);
    if (error != 0) {
        qDebug() << LogNetworking << "WSAStartup failed:" << error;
        return false;
    }
    return true;
}

bool stopWinsock() {
    // The result of WSACleanup is not checked, so this reports true in every case.
    WSACleanup();
    return true;
}
