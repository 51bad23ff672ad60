#pragma once
// A small item set for the .rdp tests: registered keys with type and options, stored values in
// insertion order, with the item set's rules for frozen values, defaults and auto values.
#include <QList>
#include <algorithm>
#include <QMap>

#include "app/rdp/CertOwners.h"
#include "app/rdp/RdpSettingsAccess.h"

class MemorySettings : public RdpSettingsAccess {
public:
    // free: how the signer chain is freed (tests count the frees).
    explicit MemorySettings(CertChainOwner::FreeFunction free = &CertFreeCertificateChain) : chain_(free) {}

    void registerKey(const QString& key, int type, unsigned flags = 0, const QString& defaultValue = QString(),
                     const QString& autoValue = QString())
    {
        Registration r;
        r.type = type;
        r.flags = flags;
        r.defaultValue = defaultValue;
        r.autoValue = autoValue;
        registry_[key] = r;
        order_.append(key);
    }

    bool findRegistration(const QString& key, Registration* out) const override
    {
        auto it = registry_.find(key);
        if (it == registry_.end())
            return false;
        *out = it.value();
        return true;
    }
    void clearValues() override { values_.clear(); }
    void setValue(const QString& key, int type, const QString& text, bool replaceFlags, int flags) override
    {
        StoredValue* v = find(key);
        if (!v) {
            values_.append(StoredValue{key, 0, QString(), 0});
            v = &values_.last();
        }
        if (v->flags & RdpFlags::Signed)
            return;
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
    QString valueText(const QString& key) const override
    {
        StoredValue v;
        if (findValue(key, &v))
            return v.text;
        auto it = registry_.find(key);
        if (it != registry_.end() && !it->defaultValue.isEmpty())
            return it->defaultValue;
        if (it != registry_.end() && !it->autoValue.isEmpty())
            return it->autoValue;
        return QStringLiteral("##not##set##");
    }
    void addValueFlags(const QString& key, int flags) override
    {
        if (StoredValue* v = find(key))
            v->flags |= flags;
    }
    QList<StoredValue> values() const override { return values_; }
    void applyAutoValues() override
    {
        for (const QString& key : order_) {
            const Registration& r = registry_[key];
            if (!r.autoValue.isEmpty() && !find(key))
                setValue(key, r.type, r.autoValue, true, RdpFlags::Auto);
        }
    }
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
    PCCERT_CHAIN_CONTEXT signerChain() const override { return chain_.get(); }
    void replaceSignerChain(PCCERT_CHAIN_CONTEXT chain) override { chain_.reset(chain); }
    void freeSignerChain() { chain_.reset(); }

    QString text(const QString& key) const { return valueText(key); }
    int flags(const QString& key) const
    {
        StoredValue v;
        return findValue(key, &v) ? v.flags : -1;
    }

private:
    StoredValue* find(const QString& key)
    {
        for (StoredValue& v : values_) {
            if (v.key == key)
                return &v;
        }
        return nullptr;
    }
    const StoredValue* find(const QString& key) const { return const_cast<MemorySettings*>(this)->find(key); }
    // As the item set: the marker stands for "no value".
    void put(const QString& key, const QString& text, int flags)
    {
        if (text == QLatin1String("##not##set##")) {
            values_.erase(std::remove_if(values_.begin(), values_.end(),
                                         [&key](const StoredValue& v) { return v.key == key; }),
                          values_.end());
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

    QMap<QString, Registration> registry_;
    QStringList order_;
    QList<StoredValue> values_;
    bool exchanged_ = false;
    bool alternateAlone_ = false;
    QString signature_;
    QString signScope_;
    QStringList scopeNamesRead_;
    QStringList signedLines_;
    CertChainOwner chain_;
};

// The keys of the test files, registered as the shipped description registers them.
inline void registerTestKeys(MemorySettings& s)
{
    using namespace RdpFlags;
    s.registerKey(QStringLiteral("screen mode id"), TypeInteger);
    s.registerKey(QStringLiteral("full address"), TypeString, Signable);
    s.registerKey(QStringLiteral("alternate full address"), TypeString, Signable);
    s.registerKey(QStringLiteral("remoteapplicationmode"), TypeInteger, Signable);
    s.registerKey(QStringLiteral("remoteapplicationprogram"), TypeString, Signable);
    s.registerKey(QStringLiteral("remoteapplicationcmdline"), TypeString, Signable);
    s.registerKey(QStringLiteral("shell working directory"), TypeString, Signable);
    s.registerKey(QStringLiteral("gatewayhostname"), TypeString, Signable);
    s.registerKey(QStringLiteral("drivestoredirect"), TypeString, Signable);
    s.registerKey(QStringLiteral("desktopwidth"), TypeInteger, 0, QStringLiteral("1024"));
    s.registerKey(QStringLiteral("signature"), TypeString);
    s.registerKey(QStringLiteral("signscope"), TypeString);
}
