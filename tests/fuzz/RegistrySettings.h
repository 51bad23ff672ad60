#pragma once
// The item set as the .rdp reader and writer see it, for the native fuzz build (the client's own
// item set is bound to CryptoAPI): registrations from a description file loaded by the client's
// loader, looked up as the item set looks them up, and stored values with the item set's rules
// (a frozen value stays, the "not set" marker removes, insertion order kept). A plain value: a
// harness copies it to compare views.
#include "app/rdp/RdpSettingsAccess.h"
#include "app/settings/Registry.h"
#include "app/settings/SettingTypes.h"

class RegistrySettings : public RdpSettingsAccess {
public:
    explicit RegistrySettings(const GovaConfig::Registry& registry) : registry_(&registry) {}

    bool findRegistration(const QString& key, Registration* out) const override
    {
        const GovaConfig::RegistrationItem* item = registry_->findByValueKey(key);
        if (!item)
            return false;
        *out = Registration{item->type(), item->flags(), item->defaultValue(), item->autoValue()};
        return true;
    }
    void clearValues() override { values_.clear(); }
    void setValue(const QString& key, int type, const QString& text, bool replaceFlags, int flags) override
    {
        StoredValue* v = find(key);
        if (v && (v->flags & RdpFlags::Signed))
            return;
        if (GovaConfig::isNotSet(text)) {
            remove(key);
            return;
        }
        if (!v) {
            values_.append(StoredValue{key, 0, QString(), 0});
            v = &values_.last();
        }
        v->type = type;
        v->text = text;
        if (replaceFlags)
            v->flags = flags;
    }
    bool findValue(const QString& key, StoredValue* out) const override
    {
        for (const StoredValue& v : values_) {
            if (v.key == key) {
                *out = v;
                return true;
            }
        }
        return false;
    }
    // The stored text; else the default or auto text of the item registered under that name.
    QString valueText(const QString& key) const override
    {
        StoredValue v;
        if (findValue(key, &v))
            return v.text;
        if (const GovaConfig::RegistrationItem* item = registry_->findByName(key)) {
            if (item->hasFlags(GovaConfig::FlagDefault))
                return item->defaultValue();
            if (item->hasFlags(GovaConfig::FlagAuto))
                return item->autoValue();
        }
        return GovaConfig::notSetMarker();
    }
    void addValueFlags(const QString& key, int flags) override
    {
        if (StoredValue* v = find(key))
            v->flags |= flags;
    }
    QList<StoredValue> values() const override { return values_; }
    void applyAutoValues() override
    {
        for (int i = 0; i < registry_->itemCount(); ++i) {
            const GovaConfig::RegistrationItem* item = registry_->item(i);
            if (item->hasFlags(GovaConfig::FlagAuto) && !find(item->valueKey()))
                setValue(item->valueKey(), item->type(), item->autoValue(), true, RdpFlags::Auto);
        }
    }
    // As the item set exchanges: past setValue, frozen or not; the marker removes, and a value
    // without a partner changes its key in place.
    void exchangeValues(const QString& first, const QString& second) override
    {
        StoredValue* va = find(first);
        StoredValue* vb = find(second);
        if (!va != !vb) {
            StoredValue* present = va ? va : vb;
            present->key = va ? second : first;
            present->type = RdpFlags::TypeString;
            return;
        }
        const QString a = valueText(first), b = valueText(second);
        const int fa = va ? va->flags : 0, fb = vb ? vb->flags : 0;
        put(first, b, fb);
        put(second, a, fa);
    }
    bool exchangedAddresses() const override { return exchanged_; }
    void setExchangedAddresses(bool exchanged) override { exchanged_ = exchanged; }
    bool alternateAddressAlone() const override { return alternateAlone_; }
    void setAlternateAddressAlone(bool alone) override { alternateAlone_ = alone; }
    QString signature() const override { return signature_; }
    void setSignature(const QString& text) override { signature_ = text; }
    QString signScope() const override { return signScope_; }
    void setSignScope(const QString& text) override { signScope_ = text; }
    QStringList& scopeNamesRead() override { return scopeNamesRead_; }
    QStringList& signedLines() override { return signedLines_; }
    // No signature is verified here: the chain stays null.
    const _CERT_CHAIN_CONTEXT* signerChain() const override { return nullptr; }
    void replaceSignerChain(const _CERT_CHAIN_CONTEXT*) override {}

private:
    StoredValue* find(const QString& key)
    {
        for (StoredValue& v : values_) {
            if (v.key == key)
                return &v;
        }
        return nullptr;
    }
    const StoredValue* find(const QString& key) const { return const_cast<RegistrySettings*>(this)->find(key); }
    void remove(const QString& key)
    {
        for (int i = 0; i < values_.size(); ++i) {
            if (values_[i].key == key) {
                values_.removeAt(i);
                return;
            }
        }
    }
    void put(const QString& key, const QString& text, int flags)
    {
        if (GovaConfig::isNotSet(text)) {
            remove(key);
            return;
        }
        StoredValue* v = find(key);
        if (!v) {
            values_.append(StoredValue{key, 0, QString(), 0});
            v = &values_.last();
        }
        v->type = RdpFlags::TypeString;
        v->text = text;
        v->flags = flags;
    }

    const GovaConfig::Registry* registry_;
    QList<StoredValue> values_;
    bool exchanged_ = false;
    bool alternateAlone_ = false;
    QString signature_;
    QString signScope_;
    QStringList scopeNamesRead_;
    QStringList signedLines_;
};
