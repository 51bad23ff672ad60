#include "app/control/RdpControlLibrary.h"

#include "app/com/BStr.h"
#include "app/log/LogCategory.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>

#include <objbase.h>
#include <ole2.h>

using vekhost::BStr;
using vekhost::ComPtr;

RdpControlLibrary::~RdpControlLibrary() {
    // Deliberately no Release here (see the header): detach the pointers without touching them.
    m_instance.Detach();
    m_classFactory.Detach();
    m_client.Detach();
    m_nonScriptable.Detach();
    m_remoteProgram.Detach();
    m_redirectionInfo.Detach();
}

RdpControlLibrary& RdpControlLibrary::processLibrary() {
    static RdpControlLibrary library;
    return library;
}

QString RdpControlLibrary::defaultLibraryPath() {
    return QDir::toNativeSeparators(QCoreApplication::applicationDirPath()) + QStringLiteral("\\mstscax.dll");
}

bool RdpControlLibrary::load(const QString& libraryPath) {
    if (m_module) return false;
    // Only the program's folder: the control library is expected beside the client, never found
    // by a search.
    QString path = libraryPath.isEmpty() ? defaultLibraryPath() : libraryPath;
    std::wstring wide = path.toStdWString();
    m_module = CoLoadLibrary(&wide[0], TRUE);
    qDebug() << LogActiveX << "load" << path << (m_module ? "loaded" : "failed");
    return m_module != nullptr;
}

void RdpControlLibrary::freeLibrary() {
    if (m_module) CoFreeLibrary(m_module);
    m_module = nullptr;
}

bool RdpControlLibrary::loadControlClass(const QString& libraryPath, REFCLSID classId) {
    if (!load(libraryPath)) return false;
    using GetClassObjectFn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
    auto getClassObject = reinterpret_cast<GetClassObjectFn>(GetProcAddress(m_module, "DllGetClassObject"));
    if (!getClassObject) {
        qDebug() << LogActiveX << "no DllGetClassObject";
        freeLibrary();
        return false;
    }
    m_classId = classId;
    HRESULT hr = getClassObject(classId, IID_IClassFactory, reinterpret_cast<void**>(m_classFactory.Put()));
    if (FAILED(hr)) {
        qDebug() << LogActiveX << "DllGetClassObject failed" << Qt::hex << static_cast<quint32>(hr);
        m_classFactory.Detach(); // a failed call hands out nothing
        freeLibrary();
        return false;
    }
    if (!m_classFactory) {
        // A success without a class object would let start-up go on with no control at all.
        qDebug() << LogActiveX << "DllGetClassObject gave no class object";
        freeLibrary();
        return false;
    }
    hr = m_classFactory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(m_instance.Put()));
    if (FAILED(hr) || !m_instance) {
        qDebug() << LogActiveX << "CreateInstance failed" << Qt::hex << static_cast<quint32>(hr);
        m_instance.Detach();
        m_classFactory.Reset();
        freeLibrary();
        return false;
    }
    hr = m_client.QueryFrom(m_instance.Get(), IID_IMsRdpClient7);
    if (FAILED(hr) || !m_client) {
        // The library stays loaded: the instance lives on until unload().
        m_client.Detach();
        qDebug() << LogActiveX << "no main interface" << Qt::hex << static_cast<quint32>(hr);
        return false;
    }
    if (FAILED(m_nonScriptable.QueryFrom(m_instance.Get(), IID_IMsRdpClientNonScriptable5)))
        m_nonScriptable.Detach();
    if (FAILED(m_client->get_RemoteProgram2(m_remoteProgram.Put()))) m_remoteProgram.Detach();
    if (FAILED(m_redirectionInfo.QueryFrom(m_instance.Get(), IID_IMsRdpPreferredRedirectionInfo)))
        m_redirectionInfo.Detach();
    qDebug() << LogActiveX << "control created; non-scriptable" << (m_nonScriptable ? 1 : 0)
             << "remote program" << (m_remoteProgram ? 1 : 0) << "redirection info"
             << (m_redirectionInfo ? 1 : 0);
    return true;
}

void RdpControlLibrary::releaseControl() {
    if (m_instance) {
        // The container closes and unhooks the control when its window goes; a control that never
        // got a container (or outlived it) is closed here, before its code can go away.
        ComPtr<IOleObject> ole;
        if (SUCCEEDED(ole.QueryFrom(m_instance.Get())) && ole) {
            ole->Close(OLECLOSE_NOSAVE);
            ole->SetClientSite(nullptr);
        }
    }
    m_redirectionInfo.Reset();
    m_remoteProgram.Reset();
    m_nonScriptable.Reset();
    m_client.Reset();
    m_instance.Reset();
    m_classFactory.Reset();
}

bool RdpControlLibrary::unload() {
    if (!m_module) {
        releaseControl();
        return true;
    }
    releaseControl();
    using CanUnloadFn = HRESULT(STDAPICALLTYPE*)();
    auto canUnload = reinterpret_cast<CanUnloadFn>(GetProcAddress(m_module, "DllCanUnloadNow"));
    if (canUnload && canUnload() != S_OK) {
        // Someone still holds an object of the library: freeing it now would unmap code that
        // object runs. Keep it mapped until the process ends.
        qDebug() << LogTermination << "control library still in use; left loaded";
        m_module = nullptr;
        return true;
    }
    freeLibrary();
    return true;
}

QString RdpControlLibrary::version() const {
    if (!m_client) return QStringLiteral("n/a");
    BStr text;
    if (FAILED(m_client->get_Version(text.Out()))) return QString();
    return QString::fromStdWString(text.Text());
}
