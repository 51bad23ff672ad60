/*
 * Records every ShellFacade call made while an instance lives: the constructor installs it as the
 * shell façade and the destructor installs null. Each override stores its argument in the matching
 * list and then goes through record. record appends the call name, with a detail after ':' when
 * there is one, notes the identifier when the call has one, and answers with the scripted result
 * or S_OK. Tests make a call fail by putting its name in results, and clear results to make every
 * call succeed again.
 */
#pragma once
// A shell façade that records every call and answers with scripted results.
#include <QMap>
#include <QStringList>

#include "app/util/ShellFacade.h"

class RecordingShell : public ShellFacade {
public:
    RecordingShell() { setShellFacade(this); }
    ~RecordingShell() override { setShellFacade(nullptr); }

    // Result of each call by name; S_OK when not scripted.
    QMap<QString, HRESULT> results;
    QStringList calls;
    QList<ShellLink> links;       // addRecentLink records
    QList<ShellLink> tasks;       // the last addUserTasks list
    QStringList files;            // addRecentFile paths
    QStringList appIds;           // the identifier of each call that has one
    // Each setWindowAppId call as window and identifier, failed calls included.
    QList<QPair<HWND, QString>> windowIds;
    // The answer queryAppIsDefault gives, whatever result it returns.
    bool isDefault = false;

    HRESULT setProcessAppId(const QString& id) override { return record("setProcessAppId", id); }
    HRESULT setWindowAppId(HWND w, const QString& id) override {
        windowIds.append({w, id});
        return record("setWindowAppId", id);
    }
    HRESULT clearRecent(const QString& id) override { return record("clearRecent", id); }
    HRESULT addRecentFile(const QString& path, const QString& id) override {
        files.append(path);
        return record("addRecentFile", id);
    }
    HRESULT addRecentLink(const ShellLink& link, const QString& id) override {
        links.append(link);
        return record("addRecentLink", id);
    }
    HRESULT beginList(const QString& id) override { return record("beginList", id); }
    HRESULT appendKnownCategory(int category) override {
        // The category number is the detail, so calls holds entries such as appendKnownCategory:2.
        return record("appendKnownCategory", QString(), QString::number(category));
    }
    HRESULT addUserTasks(const QList<ShellLink>& t) override {
        tasks = t;
        return record("addUserTasks");
    }
    HRESULT commitList() override { return record("commitList"); }
    HRESULT queryAppIsDefault(const QString& ext, const QString& name, bool& answer) override {
        answer = isDefault;
        return record("queryAppIsDefault", QString(), ext + "|" + name);
    }
    HRESULT setAppAsDefault(const QString& name, const QString& ext) override {
        return record("setAppAsDefault", QString(), name + "|" + ext);
    }

private:
    HRESULT record(const QString& name, const QString& appId = QString(),
                   const QString& detail = QString()) {
        calls.append(detail.isEmpty() ? name : name + ":" + detail);
        // A null identifier means the call has none; an empty but non-null one is still recorded.
        if (!appId.isNull())
            appIds.append(appId);
        return results.value(name, S_OK);
    }
};
