#include "ShellConfig.h"

#include "ShellConnection.h"
#include "ShellPackets.h"
#include "ShellState.h"

#include <libcommon/ConfigRef.h>
#include <libcommon/DebugLog.h>
#include <libcommon/ErrorTable.h>
#include <libcommon/Factory.h>
#include <libcommon/PacketCodes.h>
#include <libcommon/RegistryConfig.h>

#include <cstring>

namespace {

constexpr DWORD kValueNameChars = 16384;

// The ten settings and their defaults, in the order they are stored.
struct Default {
    const char* key;
    const char* text;
};
constexpr Default kDefaults[] = {
    {"ConnectionType", "VirtualChannel"},
    {"ConnectionID", "VEKWIN"},
    {"FourCC", "VKW1"},
    {"WindowPollSleep", "150"},
    {"WindowPollSleepMin", "15"},
    {"WindowPollCPUSleep", "5"},
    {"OptimiseUpdates", "1"},
    {"LayeredWindowDefaultColor", "0xff00ff"},
    {"RemoteAppGraceTime", "20"},
    {"AutoStartOptions", "0"},
};
// What a reconnection reads again (the first four of the table).
constexpr size_t kReloadedDefaults = 4;

// A new, referenced RegistryConfig with the first count defaults, machine-wide and then per-user
// values loaded over them.
RegistryConfig* LoadSettings(size_t count)
{
    RegistryConfig* config = static_cast<RegistryConfig*>(RegistryConfig::Create());
    config->AddRef();
    config->SetCompany(kShellCompany);
    for (size_t i = 0; i < count; ++i)
        config->SetString(kDefaults[i].key, kDefaults[i].text);
    config->LoadMachine(kShellConfigPath);
    config->Load(kShellConfigPath);
    return config;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool ReadNames(HKEY root, const wchar_t* subKey, std::vector<std::wstring>* names)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, subKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    std::vector<wchar_t> name(kValueNameChars + 1);
    for (DWORD index = 0;; ++index) {
        DWORD nameChars = kValueNameChars + 1;
        DWORD type = 0;
        DWORD data = 0;
        DWORD dataBytes = sizeof data;
        const LONG result = RegEnumValueW(key, index, name.data(), &nameChars, nullptr, &type,
                                          reinterpret_cast<BYTE*>(&data), &dataBytes);
        if (result == ERROR_NO_MORE_ITEMS)
            break;
        // A value whose data does not fit a DWORD is no REG_DWORD of 0; go on with the next one.
        if (result != ERROR_SUCCESS && result != ERROR_MORE_DATA)
            break;
        if (result == ERROR_SUCCESS && type == REG_DWORD && dataBytes == sizeof data && data == 0 && nameChars > 0)
            names->emplace_back(name.data(), nameChars);
    }
    RegCloseKey(key);
    return true;
}

} // namespace

bool ParseColorText(const char* text, uint32_t* color)
{
    if (!text || strlen(text) != 8 || text[0] != '0' || text[1] != 'x')
        return false;
    uint32_t parts[3];
    for (int i = 0; i < 3; ++i) {
        const int high = HexDigit(text[2 + 2 * i]);
        const int low = HexDigit(text[3 + 2 * i]);
        if (high < 0 || low < 0)
            return false;
        parts[i] = static_cast<uint32_t>(high * 16 + low);
    }
    *color = parts[0] + parts[1] * 256 + parts[2] * 65536;
    return true;
}

std::vector<std::wstring> ReadZeroValueNames(const wchar_t* subKey)
{
    std::vector<std::wstring> names;
    if (ReadNames(HKEY_CURRENT_USER, subKey, &names) && !names.empty())
        return names;
    names.clear();
    ReadNames(HKEY_LOCAL_MACHINE, subKey, &names);
    return names;
}

void LoadShellConfig()
{
    ShellState& shell = Shell();
    ConfigRef config(LoadSettings(sizeof kDefaults / sizeof kDefaults[0]));

    shell.settings.windowPollSleep = static_cast<uint32_t>(config->GetInt("WindowPollSleep"));
    shell.settings.windowPollSleepMin = static_cast<uint32_t>(config->GetInt("WindowPollSleepMin"));
    shell.settings.windowPollCpuSleep = static_cast<uint32_t>(config->GetInt("WindowPollCPUSleep"));
    shell.settings.optimiseUpdates = static_cast<uint32_t>(config->GetInt("OptimiseUpdates"));
    uint32_t color = kDefaultBackgroundColor;
    ParseColorText(config->GetString("LayeredWindowDefaultColor").c_str(), &color);
    shell.backgroundColor = color;
    shell.settings.remoteAppGraceTime = static_cast<uint32_t>(config->GetInt("RemoteAppGraceTime"));
    shell.settings.autoStartOptions = static_cast<uint32_t>(config->GetInt("AutoStartOptions"));
    shell.startOptions = shell.settings.autoStartOptions.load();

    CreateShellConnection(config.Get());
}

bool ReloadShellConfig()
{
    ShellState& shell = Shell();
    shell.reconnected = true;
    // Machine-wide values are read here as at start-up: a reconnection must not fall back to the
    // defaults where an administrator set the channel machine-wide.
    ConfigRef config(LoadSettings(kReloadedDefaults));
    shell.settings.windowPollSleep = static_cast<uint32_t>(config->GetInt("WindowPollSleep"));

    Connection* connection = ShellConnection();
    if (!connection)
        return false;
    if (connection->Init(config.Get(), &OnShellPacket, nullptr, kShellConnectionMode))
        return true;
    const DWORD error = GetLastError();
    VEK_LOG("Connection.Init failed on reconnection: %s\n", SystemErrorText(error).c_str());
    // Whatever the transport left behind, the connection must not count as active.
    connection->Close();
    return false;
}

Connection* CreateShellConnection(Config* config)
{
    const String className = config->GetString("ConnectionType") + String("Server");
    Connection* connection = Factory::Create<Connection>(className);
    if (!connection) {
        const DWORD error = GetLastError();
        ReportError("Connection.Alloc", {className, SystemErrorText(error), String::FromNumber(error)});
        return nullptr;
    }
    connection->SetPacketVersion(kPacketVersion);
    // Published before Init: the read thread may deliver a packet as soon as the channel opens,
    // and the dispatcher answers through this pointer.
    Shell().connection = connection;
    if (!connection->Init(config, &OnShellPacket, nullptr, kShellConnectionMode)) {
        const DWORD error = GetLastError();
        Shell().connection = nullptr;
        connection->Close();
        delete connection;
        ReportError("Connection.Init", {className, SystemErrorText(error), String::FromNumber(error)});
        return nullptr;
    }
    SendEmptyToClient(PKT_NULL);
    return connection;
}
