#pragma once
// What the setting hooks need from outside the settings model: the screens, the stored
// credentials and the program's own settings. Items uses SystemHookProvider unless a provider is
// given, so tests can run the hooks without a display, a credential store or a registry.
#include <QSize>
#include <QString>

namespace GovaConfig {

class HookProvider {
public:
    virtual ~HookProvider() = default;
    virtual int screenCount() const = 0;
    virtual QSize largestScreenSize() const = 0;
    // A credential saved for the host (the text before the first ":" of "full address").
    virtual bool hasSavedCredential(const QString& host) const = 0;
    // The shell program setting, default "VekShell.exe".
    virtual QString shellProgram() const = 0;
    // The path of the seamless plug-in.
    virtual QString pluginPath() const = 0;
};

// The real environment: the application settings, the screens as the system reports them, and
// the saved credentials through a look-up the program installs at start-up (without one, no host
// has a saved credential).
class SystemHookProvider : public HookProvider {
public:
    using CredentialLookup = bool (*)(const QString& host);
    static void setCredentialLookup(CredentialLookup lookup);

    int screenCount() const override;
    QSize largestScreenSize() const override;
    bool hasSavedCredential(const QString& host) const override;
    QString shellProgram() const override;
    QString pluginPath() const override;
};

} // namespace GovaConfig
