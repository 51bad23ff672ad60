// The hooks: named rules between the standard .rdp settings (as the system's own client writes
// them) and the product's settings the dialogs show. Every write goes through setValue without
// replacing flags, so a Value read from a file keeps its flag and a signed Value is not changed.
#include "app/log/LogCategory.h"
#include "app/settings/Items.h"
#include "app/settings/NumberText.h"

namespace GovaConfig {

namespace {

// Each method maps between the standard .rdp keys and the product's VEK keys. With import true, it
// reads the .rdp keys and writes the VEK ones; with import false, it does the reverse. The
// performance-flag, drive, multi-monitor and working-directory rules take no direction and do the
// same work on every call.
class Hooks {
public:
    // Both references are kept, not copied. applyHook builds a Hooks on its own stack for one
    // call, so they cannot outlive the Items they point into.
    explicit Hooks(Items& items) : m_items(items), m_provider(items.hookProvider()) {}

    void gateway(bool import) {
        if (import) {
            const QString u = value("gatewayusagemethod");
            const QString p = value("gatewayprofileusagemethod");
            // These defaults are used when "gatewayusagemethod" is none of 0, 1 or 2 (the not-set
            // marker, for example): method 1, no local bypass.
            QString method = "1", bypass = "0";
            // Import table, usage/profile to method/bypass: 0/0 gives 0/0; 0 with any other
            // profile gives 1/0; 1 gives 2/0; 2 gives 2/1.
            if (u == "0")
                method = p == "0" ? "0" : "1";
            else if (u == "1")
                method = "2";
            else if (u == "2") {
                method = "2";
                bypass = "1";
            }
            setInt("VEKGatewayUsageMethod", method);
            setInt("VEKGatewayBypassLocal", bypass);
        } else {
            const QString m = value("VEKGatewayUsageMethod");
            QString profile = "1", usage;
            // Export reverses the import table. Method 0 gives profile 0, usage 0. Method 1 gives
            // profile 1, usage 0. Any other method gives profile 1 and usage 2 when bypass is "1",
            // else 1. So usage 2 round-trips as 2/1 and back to 2.
            if (m == "0") {
                profile = "0";
                usage = "0";
            } else if (m == "1")
                usage = "0";
            else
                usage = value("VEKGatewayBypassLocal") == "1" ? "2" : "1";
            setInt("gatewayprofileusagemethod", profile);
            setInt("gatewayusagemethod", usage);
        }
    }

    void resolution(bool import) {
        if (import) {
            // Row 12 is the full-screen row. It is kept when the screen mode is "2" or when the
            // desktop size is in no row: 1366 x 768, or a width that is no number and reads as 0,
            // both stay at 12, while 1280 x 1024 gives "5".
            QString index = "12";
            if (value("screen mode") != "2") {
                QString row;
                if (resolutionIndex(decimalOrZero(value("desktopwidth")), decimalOrZero(value("desktopheight")), &row))
                    index = row;
            }
            setInt("VEKResolution", index);
            return;
        }
        int width = 0, height = 0, mode = 0;
        // A text outside rows 0..12 leaves all three .rdp keys unchanged. A text that is no number
        // reads as row 0, which is 640 x 480 in screen mode 1.
        if (!resolutionFromIndex(value("VEKResolution"), &width, &height, &mode))
            return;
        setInt("screen mode", QString::number(mode));
        // Only row 12 gives -1 x -1. Its screen mode is 2, and the desktop size written is the
        // largest screen's instead of -1.
        if (width == -1) {
            const QSize largest = m_provider.largestScreenSize();
            width = largest.width();
            height = largest.height();
        }
        setInt("desktopwidth", QString::number(width));
        setInt("desktopheight", QString::number(height));
    }

    void performanceFlags() {
        static const struct {
            const char* key;
            unsigned bit;
        } kBits[] = {
            {"disable wallpaper", 0x1},     {"disable full window drag", 0x2}, {"disable menu anims", 0x4},
            {"disable themes", 0x8},        {"disable cursor setting", 0x40},  {"allow font smoothing", 0x80},
            {"allow desktop composition", 0x100},
        };
        // Only a text of exactly "1" sets a bit. For example, "disable wallpaper" and "disable
        // themes" both "1" give 0x1 | 0x8 = 9. Bits 0x10 and 0x20 are never set from this table.
        unsigned word = 0;
        for (const auto& b : kBits)
            if (value(b.key) == "1")
                word |= b.bit;
        setInt("_PerformanceFlags_adv", QString::number(word));
    }

    void redirectDrives() {
        // An empty text clears both keys and "*" sets both. Any other text, the not-set marker
        // included, clears RedirectDrives and sets the dynamic key only when it contains
        // "DynamicDrives" (case-sensitive).
        const QString d = value("drivestoredirect");
        if (d.isEmpty()) {
            setInt("RedirectDrives", "0");
            setInt("RedirectDynamicDrives", "0");
        } else if (d == "*") {
            setInt("RedirectDrives", "1");
            setInt("RedirectDynamicDrives", "1");
        } else {
            setInt("RedirectDynamicDrives", d.contains("DynamicDrives") ? "1" : "0");
            setInt("RedirectDrives", "0");
        }
    }

    void remoteApplicationMode(bool import) {
        if (import) {
            // On import of a remote application, the two .rdp fields swap roles. The application
            // program moves into "alternate shell", and "remoteapplicationprogram" and "plugindll"
            // take the provider's shell and plugin paths.
            if (value("remoteapplicationmode") == "1") {
                setInt("_connection type", "1");
                QString program = value("remoteapplicationprogram");
                if (isNotSet(program))
                    program.clear();
                // A stored "0" keeps seamless mode off. Otherwise the shell is compared in lower
                // case, so "RDPINIT.EXE" gives 1 and a path ending in "VekShell.exe" gives 2; any
                // other shell leaves the mode as it is.
                if (!(m_items.isSet("VEKSeamlessMode") && value("VEKSeamlessMode") == "0")) {
                    const QString shell = value("alternate shell").toLower();
                    if (shell == "rdpinit.exe" || shell == "rdpinit")
                        setInt("VEKSeamlessMode", "1");
                    else if (shell.endsWith("vekshell") || shell.endsWith("vekshell.exe"))
                        setInt("VEKSeamlessMode", "2");
                }
                // This must come after the shell is read above, since it overwrites that key with
                // the program.
                setString("alternate shell", program);
                setString("remoteapplicationprogram", m_provider.shellProgram());
                setString("plugindll", m_provider.pluginPath());
            } else {
                setInt("_connection type", "0");
            }
            // The marker counts as a program: only a stored blank text means "none".
            setInt("VEKStartProgram", value("alternate shell").simplified().isEmpty() ? "0" : "1");
            return;
        }
        // Export undoes the import swap. The program is read from "alternate shell" before that
        // key is overwritten with the provider's shell (mode "2") or "rdpinit.exe".
        if (value("_connection type") == "1") {
            const QString mode = value("VEKSeamlessMode");
            setInt("remoteapplicationmode", "1");
            setString("remoteapplicationprogram", value("alternate shell"));
            setString("alternate shell", mode == "2" ? m_provider.shellProgram() : QStringLiteral("rdpinit.exe"));
            setString("plugindll", m_provider.pluginPath());
        } else {
            setInt("remoteapplicationmode", "0");
            // Without a start program, the shell and its command line are stored as empty strings,
            // not removed.
            if (value("VEKStartProgram") != "1") {
                setString("alternate shell", QString());
                setString("remoteapplicationcmdline", QString());
            }
        }
    }

    void credentials(bool import) {
        // The saved-credential check is made in both directions.
        const bool saved = hasSavedCredential();
        if (import) {
            // On import, a saved credential forces AllowCredentialSaving to 0 unless CredSSP is
            // stored as exactly "1". In every other case, "prompt for credentials" is copied over.
            const bool credSsp = m_items.isSet("enablecredsspsupport") && value("enablecredsspsupport") == "1";
            if (saved && !credSsp)
                setInt("AllowCredentialSaving", "0");
            else
                setInt("AllowCredentialSaving", value("prompt for credentials"));
        } else if (saved) {
            // On export, "prompt for credentials" is left untouched when no credential is saved
            // for the host.
            setInt("prompt for credentials", value("AllowCredentialSaving"));
        }
    }

    // Only import does anything. It blanks the user name, turns off the persistent bitmap cache,
    // marks public mode and forbids credential saving.
    void publicMode(bool import) {
        if (!import)
            return;
        setString("username", QString());
        setInt("bitmapcachepersistenable", "0");
        setInt("PublicMode", "1");
        setInt("AllowCredentialSaving", "0");
    }

    void multiMonitor() {
        // With a single screen (or none reported), both multi-monitor keys are removed whatever
        // the direction.
        if (m_provider.screenCount() > 1)
            return;
        m_items.removeValue("use multimon");
        m_items.removeValue("span monitors");
    }

    void workingDirectory() {
        const QString key = "shell working directory";
        // An unset directory is left alone, so no empty value is created.
        if (!m_items.isSet(key))
            return;
        const QString text = value(key);
        // One leading and one trailing quote are removed after trimming: ` "C:\work" ` becomes
        // `C:\work`. The value is written back only when the text changed.
        QString stripped = text.trimmed();
        if (stripped.startsWith(QLatin1Char('"')))
            stripped.remove(0, 1);
        if (stripped.endsWith(QLatin1Char('"')))
            stripped.chop(1);
        if (stripped != text)
            setString(key, stripped);
    }

private:
    QString value(const QString& key) const { return m_items.value(key); }
    // The two setters fix the value type: integer keys get TypeInteger, text keys TypeString.
    void setInt(const QString& key, const QString& text) { m_items.setValue(key, TypeInteger, text); }
    void setString(const QString& key, const QString& text) { m_items.setValue(key, TypeString, text); }

    // A saved credential for the host part of "full address"; an unset address has no host.
    bool hasSavedCredential() const {
        const QString address = value("full address");
        if (isNotSet(address))
            return false;
        // The host is the text before the first colon: "server:3389" gives "server". An address
        // such as ":3389" gives an empty host and counts as no saved credential.
        const QString host = address.section(QLatin1Char(':'), 0, 0);
        return !host.isEmpty() && m_provider.hasSavedCredential(host);
    }

    Items& m_items;
    const HookProvider& m_provider;
};

} // namespace

void Items::applyHook(const QString& hookName, bool import) {
    qDebug() << LogGovaConfig << "Applying hook" << hookName << import;
    // A fresh Hooks is made for each call. An unknown hook name changes nothing and is only
    // logged.
    Hooks hooks(*this);
    if (hookName == QLatin1String("hook_gateway"))
        hooks.gateway(import);
    else if (hookName == QLatin1String("hook_resolution"))
        hooks.resolution(import);
    else if (hookName == QLatin1String("hook_performanceflags"))
        hooks.performanceFlags();
    else if (hookName == QLatin1String("hook_redirectdrives"))
        hooks.redirectDrives();
    else if (hookName == QLatin1String("hook_remoteapplicationmode"))
        hooks.remoteApplicationMode(import);
    else if (hookName == QLatin1String("hook_credentials"))
        hooks.credentials(import);
    else if (hookName == QLatin1String("hook_public_mode"))
        hooks.publicMode(import);
    else if (hookName == QLatin1String("hook_multimonitor"))
        hooks.multiMonitor();
    else if (hookName == QLatin1String("hook_workingdirectory"))
        hooks.workingDirectory();
    qDebug() << LogMain << "done applying hook";
}

} // namespace GovaConfig
