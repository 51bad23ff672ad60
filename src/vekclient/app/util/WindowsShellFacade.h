#pragma once
// The shell façade over the real Windows shell objects. Needs COM initialised on the calling
// thread (start-up does). Holds the process's one begun destination list.
#include "app/util/ShellFacade.h"
#include "app/util/WinHandles.h"

struct ICustomDestinationList;
struct IShellLinkW;

// A shell link object (CLSID_ShellLink) carrying the record's set fields, its title as the
// link's title property, or marked as a separator when the record has no title. The caller
// releases the link.
HRESULT buildShellLink(const ShellLink& record, IShellLinkW** link);

class WindowsShellFacade : public ShellFacade {
public:
    WindowsShellFacade();
    ~WindowsShellFacade() override;

    HRESULT setProcessAppId(const QString& appId) override;
    HRESULT setWindowAppId(HWND window, const QString& appId) override;
    HRESULT clearRecent(const QString& appId) override;
    HRESULT addRecentFile(const QString& path, const QString& appId) override;
    HRESULT addRecentLink(const ShellLink& link, const QString& appId) override;
    HRESULT beginList(const QString& appId) override;
    HRESULT appendKnownCategory(int category) override;
    HRESULT addUserTasks(const QList<ShellLink>& tasks) override;
    HRESULT commitList() override;
    HRESULT queryAppIsDefault(const QString& extension, const QString& registrationName,
                              bool& isDefault) override;
    HRESULT setAppAsDefault(const QString& registrationName, const QString& extension) override;

private:
    ComRef<ICustomDestinationList> list_;
};
