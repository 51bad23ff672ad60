/*
 * Tells whether the client handles a file extension and makes it so, chosen by the major system
 * version. Above 5 the shell façade's default-application calls decide. At 5 or below, the
 * per-user FileExts key and the machine class key are read and written directly. The overloads
 * without a version take it from System.
 */
#include "app/util/DefaultHandler.h"

#include <QSettings>
#include <shlobj.h>

#include "app/log/LogCategory.h"
#include "app/util/ShellFacade.h"
#include "app/util/System.h"

const QString kRdpRegistrationName = QStringLiteral("VEK Connection");
const QString kRdpProgId = QStringLiteral("Quillmoor.VekClient.1");

namespace {

QString fileExtsKey(const QString& extension) {
    return QStringLiteral(
               "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\"
               "FileExts\\") +
           extension;
}

bool sameProgId(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

bool isDefaultRdpHandler(int majorVersion, const QString& registrationName, const QString& progId,
                         const QString& extension) {
    // Above major version 5 the shell answers by registration name alone, and progId is not
    // consulted.
    if (majorVersion > 5) {
        bool isDefault = false;
        const HRESULT hr = shellFacade().queryAppIsDefault(extension, registrationName, isDefault);
        if (FAILED(hr))
            qDebug() << LogOS << "QueryAppIsDefault failed:" << qPrintable(QString::number(quint32(hr), 16));
        // A failed query counts as not default, whatever isDefault holds.
        return SUCCEEDED(hr) && isDefault;
    }
    // A per-user ProgID under FileExts, when present, decides alone and is compared without regard
    // to case.
    const QString user =
        QSettings(fileExtsKey(extension), QSettings::NativeFormat).value("ProgID").toString();
    if (!user.isEmpty())
        return sameProgId(user, progId);
    QSettings machine(QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Classes\\") + extension,
                      QSettings::NativeFormat);
    // With no per-user choice, an empty machine ProgID value counts as default; otherwise the
    // class key's default value is compared with progId.
    if (machine.value("ProgID").toString().isEmpty())
        return true;
    return sameProgId(machine.value(".").toString(), progId);
}

bool makeDefaultRdpHandler(int majorVersion, const QString& registrationName,
                           const QString& progId, const QString& extension) {
    if (majorVersion > 5) {
        const HRESULT hr = shellFacade().setAppAsDefault(registrationName, extension);
        if (FAILED(hr))
            qDebug() << LogOS << "SetAppAsDefault failed:" << qPrintable(QString::number(quint32(hr), 16));
        return SUCCEEDED(hr);
    }
    {
        // The QSettings object is scoped so it is synced and released before the check below reads
        // the registry again.
        QSettings user(fileExtsKey(extension), QSettings::NativeFormat);
        user.setValue("ProgID", progId);
        user.sync();
    }
    // The write only counts when the same check callers use sees it; only then is the shell told
    // that associations changed.
    if (!isDefaultRdpHandler(majorVersion, registrationName, progId, extension))
        return false;
    SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
    return true;
}

bool isDefaultRdpHandler(const QString& registrationName, const QString& progId,
                         const QString& extension) {
    return isDefaultRdpHandler(System::instance().majorVersion(), registrationName, progId,
                               extension);
}

bool makeDefaultRdpHandler(const QString& registrationName, const QString& progId,
                           const QString& extension) {
    return makeDefaultRdpHandler(System::instance().majorVersion(), registrationName, progId,
                                 extension);
}
