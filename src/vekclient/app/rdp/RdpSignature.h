#pragma once
// One check of an .rdp file's signature: the Base64 blob (three header words, then a detached
// PKCS #7 signature) verified over the text rebuilt from the file's covered lines.
#include <QByteArray>
#include <QString>
#include <windows.h>
#include <wincrypt.h>

#include "app/rdp/CertOwners.h"

class RdpSignature {
public:
    static const int kHeaderSize = 12;

    RdpSignature() = default;
    RdpSignature(const RdpSignature&) = delete;
    RdpSignature& operator=(const RdpSignature&) = delete;

    // False for an empty signed text, invalid Base64, a blob below 12 bytes or a signature that
    // does not verify over the signed text as UTF-16LE with its terminating zero character.
    bool verify(const QString& signatureText, const QString& signedText);
    bool decode(const QString& signatureText);
    // Verifies der as a detached signature of content; on success *signer gets the signer's
    // certificate (owned by the caller).
    static bool verifyDetached(const QByteArray& der, const QByteArray& content, PCCERT_CONTEXT* signer);
    // Takes ownership of cert; the previous certificate and its chain are freed.
    void setSigner(PCCERT_CONTEXT cert);
    // A duplicate of the signer's chain (the caller frees it), built on first use; NULL without a
    // signer or when the chain cannot be built.
    PCCERT_CHAIN_CONTEXT signerChain();

    const QByteArray& blob() const { return blob_; }
    quint32 headerWord(int index) const { return header_[index]; }
    PCCERT_CONTEXT signer() const { return signer_.get(); }

    // The bytes a signature covers: the text as UTF-16LE and one zero character.
    static QByteArray signedContent(const QString& signedText);

private:
    QByteArray blob_;
    quint32 header_[3] = {0, 0, 0};
    CertContextOwner signer_;
    CertChainOwner chain_;
};
