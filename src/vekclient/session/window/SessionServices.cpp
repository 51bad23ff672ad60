#include "session/window/SessionServices.h"

#include "app/log/LogCategory.h"
#include "app/settings/AppSettings.h"
#include "app/util/JumpListItems.h"
#include "app/util/TemporaryConnectionFile.h"
#include "session/mode/PluginNotify.h"
#include "session/window/CMainWindow.h"

#include <libcommon/SharedMemory.h>

#include <memory>

namespace {
// The plug-in is loaded by the control from the path in its plug-in list; an export is looked up
// at each call, since the control may load the plug-in only while it connects.
void callPluginExport(const char* name) {
    const QString path = AppSettings::pluginPath();
    HMODULE plugin = GetModuleHandleW(reinterpret_cast<const wchar_t*>(path.utf16()));
    if (!plugin) plugin = GetModuleHandleW(L"VekSeamless.dll");
    if (!plugin) {
        qDebug() << LogVEKSeamless << "plug-in not loaded:" << name;
        return;
    }
    using Export = BOOL(WINAPI*)();
    auto function = reinterpret_cast<Export>(reinterpret_cast<void*>(GetProcAddress(plugin, name)));
    if (function)
        function();
    else
        qDebug() << LogVEKSeamless << "plug-in lacks" << name;
}
} // namespace

SessionServices SessionServices::system() {
    SessionServices services;
    services.messageBox = [](HWND owner, const QString& text, const QString& caption, UINT type) {
        return MessageBoxW(owner, reinterpret_cast<const wchar_t*>(text.utf16()),
                           reinterpret_cast<const wchar_t*>(caption.utf16()), type);
    };
    services.virtualChannelExit = [] { callPluginExport("VirtualChannelExit"); };
    services.gotDisconnect = [] { callPluginExport("VEKGotDisconnect"); };
    services.clipAll = [] { callPluginExport("VEKClipAll"); };
    services.updateJumpList = [](HWND window, const GovaConfig::Items* settings, bool groupWithCm, bool) {
        UpdateSessionJumpList(window, settings, groupWithCm);
    };
    services.detectRemoteAppMode = [](CMainWindow& window, bool ownModeRequested) {
        return window.DetectRemoteAppMode(ownModeRequested);
    };
    services.applyControlSettings = [](CMainWindow& window) { return window.ApplyControlSettings(); };
    // The launch-request ring belongs to the start-up, which opens it for the plug-in: it fills
    // notifyClientPlugin and closePluginSharedMemory with its ring.
    return services;
}

void SessionServices::useLaunchRing(SharedMemory* ring, std::function<void()> closeRing) {
    const auto copies = std::make_shared<HandedOverCopies>();
    notifyClientPlugin = [ring, copies](const QString& path) {
        const bool written = NotifyClientPlugin(ring, path) == NotifyResult::Written;
        // Owned only once written: a launch that could not be handed on is its own client's
        // again, which connects on its own from the same copy.
        if (written)
            copies->adopt(path);
        return written;
    };
    sweepLaunchCopies = [ring, copies] {
        // The plug-in frees a slot only after it has read the file its record names.
        if (!copies->paths().isEmpty() && (!ring || !ring->IsOpen() || ring->SlotsInUse() == 0))
            copies->removeAll();
    };
    closePluginSharedMemory = [closeRing = std::move(closeRing), copies] {
        if (closeRing) closeRing();
        copies->removeAll();
    };
}
