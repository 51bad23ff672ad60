/*
 * Registrations live in a map for lookup and in a list that keeps registration order, which
 * applyAutoValues walks so auto values are stored in that order. The values themselves are kept by
 * StoredValueSettings through setValue and find. This class answers registration lookups, the text
 * of an unset key, and the signer chain it holds. registerTestKeys must run before a file is read,
 * since the tests expect lines of unregistered keys to be dropped.
 */
#pragma once
// A small item set for the .rdp tests: registered keys with type and options, stored values in
// insertion order, with the item set's rules for frozen values, defaults and auto values.
#include <QMap>

#include "app/rdp/CertOwners.h"
#include "StoredValueSettings.h"

class MemorySettings : public StoredValueSettings {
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
        // Registering a key again replaces its registration but appends it to order_ a second
        // time. applyAutoValues then meets that key twice, and the second visit sets nothing
        // because find already sees the value.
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
    void applyAutoValues() override
    {
        for (const QString& key : order_) {
            const Registration& r = registry_[key];
            // A stored value, whether read from a file or set earlier, wins over the auto value,
            // since the auto value is set only when find fails.
            if (!r.autoValue.isEmpty() && !find(key))
                setValue(key, r.type, r.autoValue, true, RdpFlags::Auto);
        }
    }
    PCCERT_CHAIN_CONTEXT signerChain() const override { return chain_.get(); }
    void replaceSignerChain(PCCERT_CHAIN_CONTEXT chain) override { chain_.reset(chain); }
    void freeSignerChain() { chain_.reset(); }

    QString text(const QString& key) const { return valueText(key); }
    int flags(const QString& key) const
    {
        StoredValue v;
        // -1 means no value is stored for the key; the tests use it to check that a line was
        // dropped.
        return findValue(key, &v) ? v.flags : -1;
    }

protected:
    // The default comes before the auto value: desktopwidth, registered with default 1024, reads
    // back as 1024 while unset. A key with neither gets the not-set marker.
    QString unsetText(const QString& key) const override
    {
        auto it = registry_.find(key);
        if (it != registry_.end() && !it->defaultValue.isEmpty())
            return it->defaultValue;
        if (it != registry_.end() && !it->autoValue.isEmpty())
            return it->autoValue;
        return GovaConfig::notSetMarker();
    }

private:
    QMap<QString, Registration> registry_;
    QStringList order_;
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
