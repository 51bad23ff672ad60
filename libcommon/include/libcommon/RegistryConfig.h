#pragma once
// Configuration read from the registry key "Software\<company>\<path>": machine-wide values
// (LoadMachine) and per-user values (Load), each replacing what is already stored under the same
// name. Only REG_SZ (as text) and REG_DWORD (as a number) values are taken.

#include <libcommon/Config.h>

class RegistryConfig : public Config {
public:
    // HKEY_CURRENT_USER; the key is created when missing. Failures are reported by the error
    // table ("Registry.Open", "Registry.Enum", "Registry.Read"); what was loaded before stays.
    void Load(const String& path) override;
    // HKEY_LOCAL_MACHINE; a key that cannot be opened loads nothing and is not reported.
    void LoadMachine(const String& path);
    // Settings are never written back to the registry.
    void Save(const String&) override {}

    static FactoryObject* Create() { return new RegistryConfig(); }

protected:
    ~RegistryConfig() override {}
};
