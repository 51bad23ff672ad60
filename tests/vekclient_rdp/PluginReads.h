#pragma once
// What the plug-in's reader (VekVerify) takes from a connection file's bytes: the program to
// start and the server's address.
#include <windows.h>

#include <cstdint>
#include <verify/VekVerify.h>

#include <QByteArray>
#include <QString>

struct PluginLaunch {
    QString program, arguments, directory, address;
};

inline PluginLaunch pluginReads(const QByteArray& bytes)
{
    PluginLaunch l;
    QByteArray buffer = bytes;
    buffer.append('\0'); // the plug-in reads a file into a buffer one byte longer
    if (AppStruct* app = FillAppStruct(buffer.constData(), uint32_t(bytes.size()))) {
        if (ApplicationDetails* d = GetApplicationDetails(app, app->size)) {
            l.program = QString::fromWCharArray(d->program);
            l.arguments = QString::fromWCharArray(d->arguments);
            l.directory = d->workingDirectory ? QString::fromWCharArray(d->workingDirectory) : QString();
            FreeApplicationDetails(d);
        }
        FreeAppstruct(app);
    }
    ServerDetails out = {}, defaults = {};
    GetServerDetails(buffer.constData(), uint32_t(bytes.size()), &out, &defaults);
    if (out.address)
        l.address = QString::fromWCharArray(out.address);
    LocalFree(out.connectionKey);
    for (wchar_t* s : {out.address, out.userName, out.domain, out.password, out.drives, out.alternateShell,
                       out.workingDirectory, out.gatewayHost, out.applicationName, out.applicationId})
        LocalFree(s);
    return l;
}
