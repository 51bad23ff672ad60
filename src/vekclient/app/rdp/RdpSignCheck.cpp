/*
 * Keeps an item set's signature state through the RdpSettingsAccess interface. resetSignState
 * clears it before a file is read, noteSignableKey records the covered name of each key while
 * lines are read, and collectSignedValues afterwards turns the signscope names into signed lines
 * and frozen values. scopeMatchesLinesRead and signedText then supply verifySignature. The lists
 * from scopeNamesRead and signedLines are changed in place through the references returned.
 */
#include "app/rdp/RdpSignCheck.h"

#include <algorithm>

#include "app/log/LogCategory.h"
#include "app/rdp/RdpSettingsAccess.h"
#include "app/rdp/SignScopeTable.h"

void resetSignState(RdpSettingsAccess& settings)
{
    settings.setSignature(QString());
    settings.setSignScope(QString());
    settings.scopeNamesRead().clear();
    settings.signedLines().clear();
    settings.replaceSignerChain(nullptr);
}

void noteSignableKey(RdpSettingsAccess& settings, const QString& key)
{
    const QString name = signScopeNameOfKey(key);
    if (!name.isEmpty())
        settings.scopeNamesRead().append(name);
}

void collectSignedValues(RdpSettingsAccess& settings)
{
    if (settings.signature().isEmpty())
        return;
    // Empty parts are kept, so a doubled or trailing comma gives a name of its own.
    const QStringList names = settings.signScope().split(QLatin1Char(','), Qt::KeepEmptyParts);
    for (const QString& name : names) {
        const QString prefix = lookupSignScope(name, true);
        // A name with no prefix in the table adds no line.
        if (prefix.isEmpty())
            continue;
        const QString key = prefix.left(prefix.indexOf(QLatin1Char(':')));
        RdpSettingsAccess::StoredValue value;
        // A named setting with no stored value adds no line, so the signed lines can be fewer than
        // the names.
        if (!settings.findValue(key, &value))
            continue;
        settings.signedLines().append(prefix + value.text);
        settings.addValueFlags(key, RdpFlags::Signed);
    }
}

QString signedText(const QStringList& signedLines, const QString& signScope)
{
    QString text;
    for (const QString& line : signedLines)
        text += line + QLatin1String("\r\n");
    text += QLatin1String("signscope:s:") + signScope + QLatin1String("\r\n");
    return text;
}

bool scopeMatchesLinesRead(RdpSettingsAccess& settings)
{
    // Equal as multisets: a count and a membership test alone would let a name listed twice stand
    // for a covered line that the signature does not cover.
    QStringList listed = settings.signScope().split(QLatin1Char(','), Qt::KeepEmptyParts);
    QStringList read = settings.scopeNamesRead();
    std::sort(listed.begin(), listed.end());
    std::sort(read.begin(), read.end());
    // Example: signscope "b,a,a" and names read a, b, a both sort to a, a, b and match; names read
    // a, b do not.
    return listed == read;
}
