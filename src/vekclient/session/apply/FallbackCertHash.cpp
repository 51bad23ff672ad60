#include "session/apply/FallbackCertHash.h"

#include "app/log/LogCategory.h"
#include "app/settings/AppSettings.h"

void FallbackCertHash::replace(const QString& server)
{
    restore();
    bool exists = false;
    m_savedCertHash = AppSettings::certHash(server, &exists);
    m_certHashExisted = exists;
    m_server = server;
    m_pending = true;
    AppSettings::setCertHash(server, QByteArray(20, '\0'), false);
    qDebug() << LogSecurity << "Certificate hash of" << server << "replaced for the fallback connection; existed:"
             << exists;
}

void FallbackCertHash::restore()
{
    if (!m_pending)
        return;
    m_pending = false;
    if (m_certHashExisted)
        AppSettings::setCertHash(m_server, m_savedCertHash, false);
    else
        AppSettings::setCertHash(m_server, QByteArray(), true);
    qDebug() << LogSecurity << "Certificate hash of" << m_server << "restored; existed:" << m_certHashExisted;
}
