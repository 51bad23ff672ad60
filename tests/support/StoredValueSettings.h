#pragma once
// An item set kept in memory, for the .rdp reader and writer under test: stored values in
// insertion order with the item set's rules (a frozen value stays, the "not set" marker removes,
// the address exchange moves texts and flags) and the signature state. What a registration says
// is the derived class's: the unit tests register keys by hand, the fuzz build loads the shipped
// description file.
#include "app/rdp/RdpSettingsAccess.h"
#include "app/settings/SettingTypes.h"

class StoredValueSettings : public RdpSettingsAccess {
public:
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
        StoredValue& stored = v ? *v : added(key);
        stored.type = type;
        stored.text = text;
        if (replaceFlags)
            stored.flags = flags;
    }
    bool findValue(const QString& key, StoredValue* out) const override
    {
        const StoredValue* v = const_cast<StoredValueSettings*>(this)->find(key);
        if (v)
            *out = *v;
        return v != nullptr;
    }
    QString valueText(const QString& key) const override
    {
        StoredValue v;
        return findValue(key, &v) ? v.text : unsetText(key);
    }
    void addValueFlags(const QString& key, int flags) override
    {
        if (StoredValue* v = find(key))
            v->flags |= flags;
    }
    QList<StoredValue> values() const override { return values_; }
    // As the item set exchanges: past setValue, frozen or not; a value without a partner changes
    // its key in place.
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

protected:
    // The text of a key without a stored value: its default or auto text, else the marker.
    virtual QString unsetText(const QString& key) const = 0;

    StoredValue* find(const QString& key)
    {
        for (StoredValue& v : values_) {
            if (v.key == key)
                return &v;
        }
        return nullptr;
    }

private:
    void remove(const QString& key)
    {
        for (int i = 0; i < values_.size(); ++i) {
            if (values_[i].key == key) {
                values_.removeAt(i);
                return;
            }
        }
    }
    // Past setValue on purpose: a frozen value moves with its text, and the marker means "absent".
    void put(const QString& key, const QString& text, int flags)
    {
        if (GovaConfig::isNotSet(text)) {
            remove(key);
            return;
        }
        StoredValue* v = find(key);
        StoredValue& stored = v ? *v : added(key);
        stored.type = RdpFlags::TypeString;
        stored.text = text;
        stored.flags = flags;
    }
    StoredValue& added(const QString& key)
    {
        values_.append(StoredValue{key, 0, QString(), 0});
        return values_.last();
    }

    QList<StoredValue> values_;
    bool exchanged_ = false;
    bool alternateAlone_ = false;
    QString signature_;
    QString signScope_;
    QStringList scopeNamesRead_;
    QStringList signedLines_;
};
