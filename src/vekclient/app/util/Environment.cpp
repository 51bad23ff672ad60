/*
 * Start-up helpers: a check that decimal digits survive a format-and-parse round trip, removal of
 * a window's taskbar button through COM, and reading the add-in names the Microsoft client keeps
 * in the current user's registry.
 */
#include "app/util/Environment.h"

#include <QMessageBox>
#include <QSettings>
#include <shobjidl.h>

#include "app/log/LogCategory.h"
#include "app/util/WinHandles.h"

namespace {
const CLSID kClsidTaskbarList = {
    0x56FDF344, 0xFD6D, 0x11D0, {0x95, 0x8A, 0x00, 0x60, 0x97, 0xC9, 0xA0, 0x90}};
}

bool checkLocale() {
    // Each digit from 0 to 9 is formatted and read back; for 7 the text "7" must parse to 7 and
    // format to "7" again, or the box is shown.
    for (int i = 0; i <= 9; ++i) {
        const QString formatted = QString::number(i);
        bool ok = false;
        const int parsed = formatted.toInt(&ok, 10);
        if (!ok || QString::number(parsed) != formatted) {
            QMessageBox::critical(nullptr, QStringLiteral("Error"),
                                  QStringLiteral("Locale check failed."), QMessageBox::Ok);
            return false;
        }
    }
    return true;
}

bool removeTaskbarButton(HWND window) {
    const HRESULT init = CoInitialize(nullptr);
    bool result = false;
    ComRef<ITaskbarList> list;
    ComRef<ITaskbarList2> list2;
    if (FAILED(CoCreateInstance(kClsidTaskbarList, nullptr, CLSCTX_ALL, __uuidof(ITaskbarList),
                                list.putVoid()))) {
        qDebug() << LogTaskbar << "Could not obtain ITaskBarList";
    } else if (FAILED(list->QueryInterface(__uuidof(ITaskbarList2), list2.putVoid()))) {
        qDebug() << LogTaskbar << "Could not obtain ITaskBarList2";
    } else if (FAILED(list2->HrInit())) {
        qDebug() << LogTaskbar << "Could not initialize taskbar";
    } else {
        result = SUCCEEDED(list2->DeleteTab(window));
    }
    // Both interfaces are released before CoUninitialize, since COM objects must not outlive the
    // initialisation of their apartment.
    list2.reset();
    list.reset();
    // Balance only a successful CoInitialize of our own (S_OK or S_FALSE).
    if (SUCCEEDED(init))
        CoUninitialize();
    return result;
}

bool readClientAddins(const QString& profile, QStringList& list) {
    // The recursion collects the Default profile's names first, so for profile "Work" the list
    // holds Default's add-ins and then Work's; a name in both appears twice.
    if (profile != QLatin1String("Default"))
        readClientAddins(QStringLiteral("Default"), list);
    QSettings settings(QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Terminal Server Client"),
                       QSettings::NativeFormat);
    settings.beginGroup(profile);
    settings.beginGroup(QStringLiteral("Addins"));
    // Each subkey of Addins is one add-in, and only those with a non-empty Name value are added;
    // the answer is true even when none are found.
    for (const QString& child : settings.childGroups()) {
        const QString name = settings.value(child + QStringLiteral("/Name")).toString();
        if (!name.isEmpty())
            list.append(name);
    }
    return true;
}
