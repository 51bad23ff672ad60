#pragma once
// The signature check of a connection's item set: the covered lines collected after reading,
// the signscope names compared with the covered lines read, and the signature over the text
// rebuilt from them.
#include <QString>
#include <QStringList>

class RdpSettingsAccess;

// Forgets the previous file's signature state; its signer chain is freed, not dropped.
void resetSignState(RdpSettingsAccess& settings);
// Notes a line's key: a key of the signscope table counts, whatever its type letter and case, so
// that another letter or spelling of a covered key cannot slip a line past the signature.
void noteSignableKey(RdpSettingsAccess& settings, const QString& key);
// After reading: the values the signscope names become signed lines and are frozen.
void collectSignedValues(RdpSettingsAccess& settings);
// Each signed line and CR LF, then "signscope:s:", the signscope text and CR LF.
QString signedText(const QStringList& signedLines, const QString& signScope);
// True when the signscope names exactly the covered lines read, each as often as it was read.
bool scopeMatchesLinesRead(RdpSettingsAccess& settings);
// The names check, then the signature over the signed text; on success the signer's chain is
// kept (a previous one freed).
bool verifySignature(RdpSettingsAccess& settings);
