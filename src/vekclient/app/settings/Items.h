#pragma once
// The settings of one connection: the registry of known settings (its base) plus the values set
// for this connection as texts by key, the connection file's name and its signature state. The
// hooks translate between the standard .rdp settings and the product's own settings.
#include "app/settings/HookProvider.h"
#include "app/settings/Registry.h"
#include "app/settings/Value.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

struct _CERT_CHAIN_CONTEXT;

namespace GovaConfig {

using AddableItem = QPair<Category*, RegistrationItem*>;

class Items : public Registry {
public:
    Items();
    ~Items() override;

    // Values. Keys are compared exactly and case-sensitively.
    Value* findValue(const QString& key) const;
    // A new empty Value (type 0, flags 0) is appended when there is none and create is true.
    Value* findOrAddValue(const QString& key, bool create);
    bool isSet(const QString& key) const;
    // A Value covered by the signature stays as it is (and the answer is still true). The marker
    // "##not##set##" is never stored: setting it removes the Value, since it means "absent".
    bool setValue(const QString& key, int type, const QString& text, bool replaceFlags = false, int flags = 0);
    // The stored text; else (unless storedOnly) the default or auto text of the item registered
    // under that NAME; else the marker.
    QString value(const QString& key, bool storedOnly = false) const;
    void removeValue(const QString& key);
    void removeItemValue(const RegistrationItem* item);
    void clearValues();
    int valueCount() const { return static_cast<int>(m_values.size()); }
    Value* valueAt(int index) const { return m_values.at(static_cast<size_t>(index)).get(); }

    // Sets the auto text of every "auto=" item whose value key has no Value (flag 2).
    void applyAutoValues();
    // (category, item) pairs a user can still add; false, doing nothing, when list is not empty.
    bool addableItems(bool skipSet, bool skipSignable, QList<AddableItem>& list) const;

    // One named hook in one direction (import: standard keys to the product's keys).
    void applyHook(const QString& hookName, bool import);
    // Not owned; null restores the system provider.
    void setHookProvider(const HookProvider* provider);
    const HookProvider& hookProvider() const;

    // Connection file and signature state (read and written by the .rdp reader and writer and
    // the signature check).
    QString fileName() const { return m_fileName; }
    void setFileName(const QString& name) { m_fileName = name; }
    QStringList& signedLines() { return m_signedLines; }
    const QStringList& signedLines() const { return m_signedLines; }
    QString signscope() const { return m_signscope; }
    void setSignscope(const QString& text) { m_signscope = text; }
    QStringList& scopeNamesRead() { return m_scopeNamesRead; }
    const QStringList& scopeNamesRead() const { return m_scopeNamesRead; }
    QString signature() const { return m_signature; }
    void setSignature(const QString& text) { m_signature = text; }
    const _CERT_CHAIN_CONTEXT* signerChain() const { return m_signerChain; }
    // Takes ownership; a chain held before is freed.
    void setSignerChain(const _CERT_CHAIN_CONTEXT* chain);
    bool exchangedAddresses() const { return m_exchangedAddresses; }
    void setExchangedAddresses(bool exchanged) { m_exchangedAddresses = exchanged; }
    bool alternateAddressAlone() const { return m_alternateAddressAlone; }
    void setAlternateAddressAlone(bool alone) { m_alternateAddressAlone = alone; }

    bool hasSignature() const { return !m_signature.isEmpty(); }
    void freeSignerChain();

    // .rdp reading and writing and the signature check live with the connection-file code.
    bool loadRdpFile(const QString& path);
    bool saveRdpFile(const QString& path);
    bool load();
    bool save();
    void applyAlternateFullAddressHook(const QString& hookName, bool import);
    void collectSignedValues();
    bool verifySignature();
    QString signedText() const;

private:
    // The text as it may be logged: a mask for settings that hold secrets.
    QString loggable(const QString& key, const QString& text) const;

    std::vector<std::unique_ptr<Value>> m_values;
    QString m_fileName;
    QStringList m_signedLines;
    QString m_signscope;
    QStringList m_scopeNamesRead;
    QString m_signature;
    const _CERT_CHAIN_CONTEXT* m_signerChain = nullptr;
    bool m_exchangedAddresses = false;
    bool m_alternateAddressAlone = false;
    const HookProvider* m_provider = nullptr;
};

} // namespace GovaConfig
