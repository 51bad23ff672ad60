#pragma once
// What the .rdp reader, writer and signature check need of a connection's item set. The item set
// implements it; tests use a small in-memory one.
#include <QList>
#include <QString>
#include <QStringList>

// CryptoAPI's certificate chain (PCCERT_CHAIN_CONTEXT), named by its structure's tag as Items.h
// names it: reading and writing a file need no Windows header.
struct _CERT_CHAIN_CONTEXT;

namespace RdpFlags {
// Flags of a stored value.
const int Signed = 0x1;   // covered by the file's signature: frozen
const int Auto = 0x2;     // set as an auto value
const int FromFile = 0x4; // read from a file
// Flags of a registered setting.
const unsigned NoSave = 0x800;
const unsigned Signable = 0x20000;
// Value types.
const int TypeString = 1;
const int TypeInteger = 2;
} // namespace RdpFlags

class RdpSettingsAccess {
public:
    struct Registration {
        int type = 0;
        unsigned flags = 0;
        QString defaultValue;
        QString autoValue;
    };
    struct StoredValue {
        QString key;
        int type = 0;
        QString text;
        int flags = 0;
    };

    virtual ~RdpSettingsAccess() = default;

    // The registered setting of an .rdp key: file key first, then value key.
    virtual bool findRegistration(const QString& key, Registration* out) const = 0;
    virtual void clearValues() = 0;
    // As the item set's setValue: a frozen value is left as it is.
    virtual void setValue(const QString& key, int type, const QString& text, bool replaceFlags, int flags) = 0;
    virtual bool findValue(const QString& key, StoredValue* out) const = 0;
    // The item set's value(key, false): stored text, else default or auto text, else the marker.
    virtual QString valueText(const QString& key) const = 0;
    virtual void addValueFlags(const QString& key, int flags) = 0;
    // Stored values in insertion order.
    virtual QList<StoredValue> values() const = 0;
    virtual void applyAutoValues() = 0;
    // Exchanges the texts and flags of two keys (a missing value is created; both become strings),
    // frozen or not. The address exchange uses it only to move an address kept alone.
    virtual void exchangeValues(const QString& first, const QString& second) = 0;

    virtual bool exchangedAddresses() const = 0;
    virtual void setExchangedAddresses(bool exchanged) = 0;
    // Set while the exchanged "full address" came from an alternate address that the file kept
    // without a full address: writing puts it back under its own key.
    virtual bool alternateAddressAlone() const = 0;
    virtual void setAlternateAddressAlone(bool alone) = 0;

    // Signature state: the file's "signature" and "signscope" texts, the signscope names of the
    // covered lines read, the covered lines collected, and the verified signer's chain.
    virtual QString signature() const = 0;
    virtual void setSignature(const QString& text) = 0;
    virtual QString signScope() const = 0;
    virtual void setSignScope(const QString& text) = 0;
    virtual QStringList& scopeNamesRead() = 0;
    virtual QStringList& signedLines() = 0;
    virtual const _CERT_CHAIN_CONTEXT* signerChain() const = 0;
    // Frees the chain held (if any), then keeps chain (may be null).
    virtual void replaceSignerChain(const _CERT_CHAIN_CONTEXT* chain) = 0;
};
