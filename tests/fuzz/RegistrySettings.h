#pragma once
// The item set as the .rdp reader and writer see it, for the native fuzz build (the client's own
// item set is bound to CryptoAPI): registrations from a description file loaded by the client's
// loader, looked up as the item set looks them up. A plain value: a harness copies it to compare
// views.
#include "FuzzCheck.h"
#include "StoredValueSettings.h"
#include "app/settings/Registry.h"

class RegistrySettings : public StoredValueSettings {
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
    void applyAutoValues() override
    {
        for (int i = 0; i < registry_->itemCount(); ++i) {
            const GovaConfig::RegistrationItem* item = registry_->item(i);
            if (item->hasFlags(GovaConfig::FlagAuto) && !find(item->valueKey()))
                setValue(item->valueKey(), item->type(), item->autoValue(), true, RdpFlags::Auto);
        }
    }
    // No signature is verified here: the chain stays null.
    const _CERT_CHAIN_CONTEXT* signerChain() const override { return nullptr; }
    void replaceSignerChain(const _CERT_CHAIN_CONTEXT*) override {}

protected:
    // The default or auto text of the item registered under that name.
    QString unsetText(const QString& key) const override
    {
        if (const GovaConfig::RegistrationItem* item = registry_->findByName(key)) {
            if (item->hasFlags(GovaConfig::FlagDefault))
                return item->defaultValue();
            if (item->hasFlags(GovaConfig::FlagAuto))
                return item->autoValue();
        }
        return GovaConfig::notSetMarker();
    }

private:
    const GovaConfig::Registry* registry_;
};

// The registrations of the description file the client ships, loaded once per fuzz run.
inline const GovaConfig::Registry& ShippedRegistry()
{
    static GovaConfig::Registry* registry = [] {
        auto* r = new GovaConfig::Registry;
        FUZZ_CHECK(r->loadRegistry(QStringLiteral(VEK_SETTINGS_FILE)), "the shipped description file is missing");
        return r;
    }();
    return *registry;
}
