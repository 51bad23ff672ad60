#include "program/PluginRing.h"

#include "app/log/LogCategory.h"
#include "app/settings/Items.h"
#include "app/startup/RunDecisions.h"
#include "app/util/Networking.h"
#include "app/util/Screens.h"
#include "app/util/TextFunctions.h"
#include "session/mode/PluginNotify.h"

#include <libcommon/LaunchRequestRing.h>
#include <libcommon/SharedMemory.h>
#include <seamless/VekSeamless.h>

#include <memory>

const PluginCalls& realPluginCalls()
{
    static const PluginCalls calls = {&SetWorkareaInfo, &SetAutoStartOptions, &SetSharedMemory};
    return calls;
}

SharedMemory* GetPluginSharedMemory()
{
    // Lives until the process exits: the plug-in may still hold it while the session window ends.
    static const std::unique_ptr<SharedMemory> ring(new SharedMemory());
    return ring.get();
}

bool ClosePluginSharedMemory(const PluginCalls& plugin)
{
    // The plug-in lets go of the ring under its ring mutex before the view goes away.
    plugin.setSharedMemory(nullptr);
    GetPluginSharedMemory()->Close();
    return true;
}

QString pluginRingName(const QString& fullAddress, unsigned long processId)
{
    const QString host = hostOfAddress(fullAddress);
    const QStringList addresses = resolveHost(host);
    return (addresses.isEmpty() ? host : addresses.first()) + QLatin1Char('-') + QString::number(processId);
}

bool NotifyClientDLL(const GovaConfig::Items& settings, const QString& launchFile, const PluginCalls& plugin)
{
    qDebug() << LogMain << "NotifyClientDLL";
    if (settings.value(QStringLiteral("_connection type")) != QLatin1String("1"))
        return true;

    if (settings.value(QStringLiteral("use multimon")) != QLatin1String("1") &&
        settings.value(QStringLiteral("span monitors")) == QLatin1String("1")) {
        const QRect span = spanWorkArea();
        // right and bottom are the last column and row inside the span.
        const RECT area = {span.left(), span.top(), span.right(), span.bottom()};
        plugin.setWorkareaInfo(&area);
    }
    if (settings.isSet(QStringLiteral("VEKAutoStartOptions")))
        plugin.setAutoStartOptions(static_cast<int>(autoStartOptions(settings.value(QStringLiteral("VEKAutoStartOptions")))));

    const QString name = pluginRingName(settings.value(QStringLiteral("full address")), GetCurrentProcessId());
    SharedMemory* ring = GetPluginSharedMemory();
    if (!ring->Open(String(name.toLatin1().constData()), kLaunchRequestRingIndex)) {
        qDebug() << LogMain << "The launch-request ring could not be opened for" << name;
        return false;
    }
    if (!ring->Created()) {
        // Someone else made a mapping of this process's ring name: its reader is not our plug-in.
        qDebug() << LogMain << "The launch-request ring belongs to another client";
        ring->Close();
        return false;
    }
    NotifyClientPlugin(ring, launchFile);
    plugin.setSharedMemory(ring);
    return true;
}
