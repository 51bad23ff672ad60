/*
 * Verifies an .rdp signature. verify decodes the Base64 text into blob_, reads the three
 * little-endian header words, and checks the rest as a detached PKCS #7 signature over
 * signedContent of the text. On success the signer's certificate is kept; signerChain builds its
 * chain once and hands out duplicates.
 */
#include "app/rdp/RdpSignature.h"

#include <QtEndian>

#include "app/log/LogCategory.h"

bool RdpSignature::verify(const QString& signatureText, const QString& signedText)
{
    // An empty signed text has nothing to check, not even the zero character.
    if (signedText.isEmpty())
        return false;
    if (!decode(signatureText)) {
        qDebug() << LogSecurity << "signature is no valid Base64";
        return false;
    }
    // At least the three header words of 4 bytes each must be present.
    if (blob_.size() < kHeaderSize) {
        qDebug() << LogSecurity << "signature too short:" << blob_.size();
        return false;
    }
    const uchar* data = reinterpret_cast<const uchar*>(blob_.constData());
    // Words at byte offsets 0, 4 and 8.
    for (int i = 0; i < 3; ++i)
        header_[i] = qFromLittleEndian<quint32>(data + 4 * i);

    PCCERT_CONTEXT signer = nullptr;
    // The signature proper starts after the 12 header bytes.
    if (!verifyDetached(blob_.mid(kHeaderSize), signedContent(signedText), &signer)) {
        qDebug() << LogSecurity << "signature does not verify";
        return false;
    }
    setSigner(signer);
    return true;
}

bool RdpSignature::decode(const QString& signatureText)
{
    blob_.clear();
    const std::wstring text = signatureText.toStdWString();
    DWORD length = 0;
    // The first call, with a null buffer, only sets length to the size needed.
    if (!CryptStringToBinaryW(text.c_str(), DWORD(text.size()), CRYPT_STRING_BASE64, nullptr, &length,
                              nullptr, nullptr))
        return false;
    QByteArray bytes(int(length), '\0');
    if (!CryptStringToBinaryW(text.c_str(), DWORD(text.size()), CRYPT_STRING_BASE64,
                              reinterpret_cast<BYTE*>(bytes.data()), &length, nullptr, nullptr))
        return false;
    // The second call writes the byte count actually decoded, which may be fewer than the size
    // first reported.
    bytes.truncate(int(length));
    blob_ = bytes;
    return true;
}

bool RdpSignature::verifyDetached(const QByteArray& der, const QByteArray& content, PCCERT_CONTEXT* signer)
{
    *signer = nullptr;
    CRYPT_VERIFY_MESSAGE_PARA para = {};
    para.cbSize = sizeof(para);
    para.dwMsgAndCertEncodingType = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;
    const BYTE* contents[1] = {reinterpret_cast<const BYTE*>(content.constData())};
    DWORD sizes[1] = {DWORD(content.size())};
    return CryptVerifyDetachedMessageSignature(&para, 0, reinterpret_cast<const BYTE*>(der.constData()),
                                               DWORD(der.size()), 1, contents, sizes, signer) != FALSE;
}

void RdpSignature::setSigner(PCCERT_CONTEXT cert)
{
    // A chain built from the previous signer would no longer match, so it goes first.
    chain_.reset();
    signer_.reset(cert);
}

PCCERT_CHAIN_CONTEXT RdpSignature::signerChain()
{
    if (!signer_.get())
        return nullptr;
    if (!chain_.get()) {
        CERT_CHAIN_PARA para = {};
        para.cbSize = sizeof(para);
        PCCERT_CHAIN_CONTEXT chain = nullptr;
        if (!CertGetCertificateChain(nullptr, signer_.get(), nullptr, nullptr, &para, 0, nullptr, &chain)) {
            qDebug() << LogSecurity << "signer chain could not be built:" << GetLastError();
            return nullptr;
        }
        chain_.reset(chain);
    }
    // The cached chain stays owned here; the caller gets its own reference.
    return CertDuplicateCertificateChain(chain_.get());
}

// Example: "ab" gives 6 bytes: 61 00 62 00 00 00.
QByteArray RdpSignature::signedContent(const QString& signedText)
{
    // utf16() ends in a zero character, which the signature covers too.
    return QByteArray(reinterpret_cast<const char*>(signedText.utf16()), (signedText.size() + 1) * 2);
}
