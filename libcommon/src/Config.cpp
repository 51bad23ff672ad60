/*
 * A reference-counted store of named values, each kept as a ConfigVariant in a 64-bucket table.
 * Sync calls Load, then Save, with the same path.
 */
#include <libcommon/Config.h>

namespace {
constexpr uint32_t kConfigBuckets = 64;
}

// Starts at zero references: the first holder must AddRef, and the Release that balances it
// deletes the object.
Config::Config() : m_values(kConfigBuckets), m_refCount(0) {}

LONG Config::AddRef()
{
    return InterlockedIncrement(&m_refCount);
}

LONG Config::Release()
{
    LONG count = InterlockedDecrement(&m_refCount);
    // The count is a local, so returning it after the delete reads nothing freed.
    if (count == 0)
        delete this;
    return count;
}

void Config::SetString(const String& key, const String& text)
{
    m_values.Set(key, ConfigVariant(text));
}

void Config::SetInt(const String& key, LONG number)
{
    m_values.Set(key, ConfigVariant(number));
}

String Config::GetString(const String& key) const
{
    return m_values.Get(key).AsString();
}

LONG Config::GetInt(const String& key) const
{
    return m_values.Get(key).AsNumber();
}

void Config::Sync(const String& path)
{
    Load(path);
    Save(path);
}
