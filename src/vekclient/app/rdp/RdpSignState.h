#pragma once
// The signature state of one connection's item set: the file's signature and signscope texts,
// the covered names read, the covered lines collected, and the verified signer's chain.
#include <QString>
#include <QStringList>
#include <windows.h>
#include <wincrypt.h>

#include "app/rdp/CertOwners.h"

class RdpSettingsAccess;

class RdpSignState {
public:
    // Forgets everything of the previous file; its signer chain is freed, not dropped.
    void reset();

    void setSignature(const QString& text) { signature_ = text; }
    void setSignScope(const QString& text) { signScope_ = text; }
    // Notes a line's key: a key of the signscope table counts, whatever its type letter and case.
    void noteKey(const QString& key);

    const QString& signature() const { return signature_; }
    const QString& signScope() const { return signScope_; }
    const QStringList& scopeNamesRead() const { return scopeNamesRead_; }
    const QStringList& signedLines() const { return signedLines_; }
    bool hasSignature() const { return !signature_.isEmpty(); }

    // After reading: the values the signscope names become signed lines and are frozen.
    void collectSignedValues(RdpSettingsAccess& settings);
    // Each signed line and CR LF, then "signscope:s:", the signscope text and CR LF.
    QString signedText() const;
    // The names check, then the signature over the signed text; on success the signer's chain is
    // kept (a previous one freed).
    bool verifySignature();
    // True when the signscope names exactly the covered lines read, each as often as it was read.
    bool scopeMatchesLinesRead() const;

    PCCERT_CHAIN_CONTEXT signerChain() const { return chain_.get(); }
    void freeSignerChain() { chain_.reset(); }

    // How item sets made from now on free their chains: CertFreeCertificateChain; tests count.
    static CertChainOwner::FreeFunction& chainFreeFunction();

private:
    QString signature_;
    QString signScope_;
    QStringList scopeNamesRead_;
    QStringList signedLines_;
    CertChainOwner chain_{chainFreeFunction()};
};
