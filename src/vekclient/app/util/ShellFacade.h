#pragma once
// The shell's jump-list, recent-document and file-association services as the client uses them.
// The client talks to this small interface; WindowsShellFacade speaks to the real shell objects
// and tests put a recording one in place (setShellFacade). Every call answers an HRESULT: a
// system without the service (E_NOTIMPL, class not registered, missing entry point) makes the
// client log and go on without the feature.
#include <QList>
#include <QString>
#include <windows.h>

#include "app/util/ShellLink.h"

class ShellFacade {
public:
    virtual ~ShellFacade() = default;

    // SetCurrentProcessExplicitAppUserModelID.
    virtual HRESULT setProcessAppId(const QString& appId) = 0;
    // SHGetPropertyStoreForWindow and PKEY_AppUserModel_ID (empty value for an empty identifier).
    virtual HRESULT setWindowAppId(HWND window, const QString& appId) = 0;
    // IApplicationDestinations: SetAppID, RemoveAllDestinations.
    virtual HRESULT clearRecent(const QString& appId) = 0;
    // SHAddToRecentDocs with a shell item of the path (SHARD_APPIDINFO).
    virtual HRESULT addRecentFile(const QString& path, const QString& appId) = 0;
    // SHAddToRecentDocs with a shell link built from the record (SHARD_APPIDINFOLINK).
    virtual HRESULT addRecentLink(const ShellLink& link, const QString& appId) = 0;
    // ICustomDestinationList of the process: a begun list is released, a new one begun.
    virtual HRESULT beginList(const QString& appId) = 0;
    virtual HRESULT appendKnownCategory(int category) = 0;
    virtual HRESULT addUserTasks(const QList<ShellLink>& tasks) = 0;
    virtual HRESULT commitList() = 0;
    // IApplicationAssociationRegistration for file extensions at the effective level.
    virtual HRESULT queryAppIsDefault(const QString& extension, const QString& registrationName,
                                      bool& isDefault) = 0;
    virtual HRESULT setAppAsDefault(const QString& registrationName,
                                    const QString& extension) = 0;
};

// The façade every jump-list and association call goes through; null restores the real shell.
// Not owned.
void setShellFacade(ShellFacade* facade);
ShellFacade& shellFacade();
