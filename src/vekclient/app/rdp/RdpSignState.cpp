/*
 * Holds the same signature state in members of its own instead of through the settings interface.
 * reset comes before a file is read, noteKey is called for each line's key, collectSignedValues
 * after reading, and verifySignature last. Only collectSignedValues reaches the stored values,
 * which it freezes through the settings passed. The chain owner frees its chain with the function
 * chainFreeFunction held when the state was made.
 */
#include "app/rdp/RdpSignState.h"

#include <algorithm>

#include "app/log/LogCategory.h"
#include "app/rdp/RdpSettingsAccess.h"
#include "app/rdp/RdpSignature.h"
#include "app/rdp/SignScopeTable.h"

CertChainOwner::FreeFunction& RdpSignState::chainFreeFunction()
{
    // One static pointer shared by every state; replacing it changes only the states made
    // afterwards, since each chain owner is handed it at construction.
    static CertChainOwner::FreeFunction free = &CertFreeCertificateChain;
    return free;
}

void RdpSignState::reset()
{
    signature_.clear();
    signScope_.clear();
    scopeNamesRead_.clear();
    signedLines_.clear();
    // The owner frees the held chain here; reset alone does not drop it.
    chain_.reset();
}

void RdpSignState::noteKey(const QString& key)
{
    const QString name = signScopeNameOfKey(key);
    if (!name.isEmpty())
        scopeNamesRead_.append(name);
}

void RdpSignState::collectSignedValues(RdpSettingsAccess& settings)
{
    // Without a signature, no line is collected and no value frozen.
    if (signature_.isEmpty())
        return;
    const QStringList names = signScope_.split(QLatin1Char(','), Qt::KeepEmptyParts);
    for (const QString& name : names) {
        const QString prefix = lookupSignScope(name, true);
        if (prefix.isEmpty())
            continue;
        const QString key = prefix.left(prefix.indexOf(QLatin1Char(':')));
        RdpSettingsAccess::StoredValue value;
        if (!settings.findValue(key, &value))
            continue;
        signedLines_.append(prefix + value.text);
        settings.addValueFlags(key, RdpFlags::Signed);
    }
}

QString RdpSignState::signedText() const
{
    QString text;
    for (const QString& line : signedLines_)
        text += line + QLatin1String("\r\n");
    text += QLatin1String("signscope:s:") + signScope_ + QLatin1String("\r\n");
    return text;
}

bool RdpSignState::scopeMatchesLinesRead() const
{
    // Equal as multisets: a count and a membership test alone would let a name listed twice stand
    // for a covered line that the signature does not cover.
    QStringList listed = signScope_.split(QLatin1Char(','), Qt::KeepEmptyParts);
    QStringList read = scopeNamesRead_;
    std::sort(listed.begin(), listed.end());
    std::sort(read.begin(), read.end());
    return listed == read;
}

bool RdpSignState::verifySignature()
{
    // Checked first, so that an unsigned file reaches neither the names check nor CryptoAPI.
    if (signature_.isEmpty() || signScope_.isEmpty()) {
        qDebug() << LogSecurity << "no signature or no signscope";
        return false;
    }
    // The names must match before the signature is checked, since a signature over the collected
    // lines says nothing about covered lines the signscope leaves out.
    if (!scopeMatchesLinesRead()) {
        qDebug() << LogSecurity << "signscope does not match the covered lines read" << signScope_
                 << scopeNamesRead_.join(QLatin1Char(','));
        return false;
    }
    RdpSignature check;
    if (!check.verify(signature_, signedText()))
        return false;
    // signerChain returns a duplicate, so the chain kept here outlives check; it is null when the
    // chain cannot be built, and verifying still succeeds.
    chain_.reset(check.signerChain());
    return true;
}
