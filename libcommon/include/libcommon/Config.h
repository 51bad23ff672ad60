#pragma once
// Reference-counted table of named settings. A program stores its defaults as text, loads the
// registry (RegistryConfig) or a ".cfg" file (FileConfig) over them, then reads texts or numbers.
//
// Not locked: a Config is filled on one thread before it is shared, and only its owner's thread
// changes values afterwards. The reference count is interlocked.

#include <libcommon/ConfigVariant.h>
#include <libcommon/FactoryObject.h>
#include <libcommon/Hash.h>
#include <libcommon/String.h>

#include <windows.h>

class Config : public FactoryObject {
public:
    Config();

    // A new Config holds no reference: its creator takes the first one.
    virtual LONG AddRef();
    // Deletes the Config when the count drops to 0.
    virtual LONG Release();
    virtual void Load(const String& path) = 0;
    virtual void Save(const String& path) = 0;

    // The part between "Software\" and the path in registry key names.
    void SetCompany(const String& company) { m_company = company; }
    const String& Company() const { return m_company; }

    // Replace the key's value (or add it). Keys are case-sensitive.
    void SetString(const String& key, const String& text);
    void SetInt(const String& key, LONG number);
    // The value's text form; "" when the key is absent.
    String GetString(const String& key) const;
    // The value's number form; 0 when the key is absent.
    LONG GetInt(const String& key) const;

    // Load, then Save, of the same path.
    void Sync(const String& path);

    // Iteration in insertion order (FileConfig::Save writes in this order).
    using Item = HashItem<String, ConfigVariant>;
    Item* First() const { return m_values.First(); }
    Item* Next(const Item* item) const { return m_values.Next(item); }
    uint32_t Count() const { return m_values.Count(); }

protected:
    // Deleted by its last Release (or as a FactoryObject by whoever created it unreferenced).
    ~Config() override {}

private:
    Hash<String, ConfigVariant> m_values;
    volatile LONG m_refCount;
    String m_company;
};
