#pragma once
// The process-wide loader of the RDP control's library and holder of the one control instance.
// Start-up loads the library from the program's folder, asks it for the control's class object,
// creates the instance before any window exists and keeps it with the interface pointers the
// session window takes (it keeps its own references). The same object answers the control's
// version and feeds the drive and device lists.
//
// Life: not loaded -> loaded with an instance -> unloaded. unload() lets go of the control first
// (Close, SetClientSite(NULL), every reference released) and frees the library only when the
// library says no object of it is left, so no code is unmapped under a live object; the session
// window calls it after its message loop, when the container and the event sink are gone.

#include "app/com/ComPtr.h"
#include "app/control/RdpControlInterfaces.h"

#include <QString>

class RdpControlLibrary {
public:
    RdpControlLibrary() = default;
    // Touches no COM object: at process end COM may already be gone (the control is expected to
    // be unloaded by then).
    ~RdpControlLibrary();
    RdpControlLibrary(const RdpControlLibrary&) = delete;
    RdpControlLibrary& operator=(const RdpControlLibrary&) = delete;

    // The one object of the process.
    static RdpControlLibrary& processLibrary();

    // Loads libraryPath exactly, or, when it is empty, "mstscax.dll" in the program's folder;
    // false when already loaded or when the library cannot be loaded.
    bool load(const QString& libraryPath);
    // load, then the class object and the instance with its interfaces; true when the main
    // interface was obtained. Every failure before the instance exists frees the library again.
    bool loadControlClass(const QString& libraryPath, REFCLSID classId);
    // Releases the control and frees the library; always true.
    bool unload();

    bool isLoaded() const { return m_module != nullptr; }
    HMODULE module() const { return m_module; }
    const CLSID& classId() const { return m_classId; }

    IUnknown* instance() const { return m_instance.Get(); }
    IMsRdpClient7* client() const { return m_client.Get(); }
    IMsRdpClientNonScriptable5* nonScriptable() const { return m_nonScriptable.Get(); }
    ITSRemoteProgram2* remoteProgram() const { return m_remoteProgram.Get(); }
    IMsRdpPreferredRedirectionInfo* redirectionInfo() const { return m_redirectionInfo.Get(); }

    // The control's Version property; "n/a" without a main interface, "" when the control does
    // not answer.
    QString version() const;

    // The path load() uses without an explicit one.
    static QString defaultLibraryPath();

private:
    void releaseControl();
    void freeLibrary();

    HMODULE m_module = nullptr;
    CLSID m_classId = GUID_NULL;
    vekhost::ComPtr<IUnknown> m_instance;
    vekhost::ComPtr<IClassFactory> m_classFactory;
    vekhost::ComPtr<IMsRdpClient7> m_client;
    vekhost::ComPtr<IMsRdpClientNonScriptable5> m_nonScriptable;
    vekhost::ComPtr<ITSRemoteProgram2> m_remoteProgram;
    vekhost::ComPtr<IMsRdpPreferredRedirectionInfo> m_redirectionInfo;
};
