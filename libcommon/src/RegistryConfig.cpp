/*
 * Loads settings from a registry key built from Software, the company name and a path into this
 * Config, taking string values as strings and 32-bit values as integers. Load reads the current
 * user's key, creating it if it is absent and reporting failures, while LoadMachine reads the
 * machine-wide key only if it already exists. RegKey closes the opened key on every return path.
 */
#include <libcommon/RegistryConfig.h>

#include <libcommon/DebugLog.h>
#include <libcommon/ErrorTable.h>

#include <cstring>

namespace {
constexpr DWORD kNameChars = 1024;
constexpr DWORD kDataBytes = 1024;

class RegKey {
public:
    RegKey() : m_key(nullptr) {}
    ~RegKey()
    {
        if (m_key)
            RegCloseKey(m_key);
    }
    RegKey(const RegKey&) = delete;
    RegKey& operator=(const RegKey&) = delete;
    HKEY* Receive() { return &m_key; }
    HKEY Get() const { return m_key; }

private:
    HKEY m_key;
};

void ReportRegistryError(const char* key, const String& object, LONG error)
{
    // Reports under the given key with three arguments: the object, the system's text for the
    // error, and the error number.
    ReportError(String(key), {object, SystemErrorText(static_cast<uint32_t>(error)),
                              String::FromNumber(static_cast<uint32_t>(error))});
}

String KeyName(const String& company, const String& path)
{
    // Company C and path P give Software\C\P.
    return String("Software\\") + company + String("\\") + path;
}

// Every REG_SZ and REG_DWORD value of the open key, in enumeration order. Stops at the first
// value that cannot be enumerated or read; what was taken before stays.
void LoadValues(Config& config, HKEY key, const String& keyName)
{
    for (DWORD index = 0;; ++index) {
        char name[kNameChars + 1];
        // Reset on each pass because RegEnumValueA overwrites it with the name's length; the extra
        // array slot holds the terminator.
        DWORD nameChars = kNameChars;
        LONG error = RegEnumValueA(key, index, name, &nameChars, nullptr, nullptr, nullptr, nullptr);
        if (error == ERROR_NO_MORE_ITEMS)
            return;
        if (error != ERROR_SUCCESS) {
            ReportRegistryError("Registry.Enum", keyName, error);
            return;
        }
        name[nameChars] = '\0';

        // One byte more than offered: a REG_SZ that fills the buffer without its NUL is
        // terminated here instead of being read past its end.
        BYTE data[kDataBytes + 1];
        DWORD type = 0;
        // A value larger than kDataBytes makes the query fail, which ends loading below.
        DWORD size = kDataBytes;
        error = RegQueryValueExA(key, name, nullptr, &type, data, &size);
        if (error != ERROR_SUCCESS) {
            ReportRegistryError("Registry.Read", keyName + String("\\") + String(name), error);
            return;
        }
        if (type == REG_SZ) {
            data[size <= kDataBytes ? size : kDataBytes] = '\0';
            config.SetString(String(name), String(reinterpret_cast<const char*>(data)));
        } else if (type == REG_DWORD && size == sizeof(DWORD)) {
            DWORD number;
            memcpy(&number, data, sizeof number);
            config.SetInt(String(name), static_cast<LONG>(number));
        }
    }
}
}

void RegistryConfig::Load(const String& path)
{
    String keyName = KeyName(Company(), path);
    RegKey key;
    // Create-or-open: a missing user key is made empty, so only a real failure reaches the report.
    LONG error = RegCreateKeyExA(HKEY_CURRENT_USER, keyName.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                 KEY_READ, nullptr, key.Receive(), nullptr);
    if (error != ERROR_SUCCESS) {
        ReportRegistryError("Registry.Open", keyName, error);
        return;
    }
    LoadValues(*this, key.Get(), keyName);
}

void RegistryConfig::LoadMachine(const String& path)
{
    String keyName = KeyName(Company(), path);
    RegKey key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyName.c_str(), 0, KEY_READ, key.Receive()) != ERROR_SUCCESS)
        return; // machine-wide settings are optional
    LoadValues(*this, key.Get(), keyName);
}
