#pragma once
// The shell's settings and its connection.
//
// Settings: the key "Software\Quillmoor\VEK-RemoteApp\Shell", machine-wide values over the
// built-in defaults and per-user values over both (RegistryConfig, company "Quillmoor", path
// "VEK-RemoteApp\Shell"). Lists: value names of REG_DWORD values of 0 (ReadZeroValueNames).

#include <libcommon/Config.h>
#include <libcommon/Connection.h>

#include <cstdint>
#include <string>
#include <vector>

constexpr const char kShellCompany[] = "Quillmoor";
constexpr const char kShellConfigPath[] = "VEK-RemoteApp\\Shell";
constexpr const wchar_t kSysProcsKey[] = L"SYSTEM\\CurrentControlSet\\Control\\Terminal Server\\SysProcs";
constexpr const wchar_t kKillProcessesKey[] = L"Software\\Quillmoor\\VEK-RemoteApp\\KillProcesses";
constexpr uint32_t kDefaultBackgroundColor = 0xff00ff;
// Mode of the shell's connection: a receiving thread, stopped at Close.
constexpr uint32_t kShellConnectionMode = Connection::kModeReceive | Connection::kModeStopOnClose;

// Builds the settings (into Shell().settings, the start options and the background colour) and
// the connection (Shell().connection). Run by ConnectTask.
void LoadShellConfig();
// On a session reconnection: reads the connection's settings and WindowPollSleep again (with the
// same precedence as at start-up) and initialises the existing connection again. A reopen that
// fails leaves the connection inactive, so that nothing is written to the channel of the old
// session. False when the connection could not be reopened (or there is none).
bool ReloadShellConfig();
// The connection named by ConnectionType + "Server", initialised with OnShellPacket, after it sent
// PKT_NULL; null after a report through the error table.
Connection* CreateShellConnection(Config* config);

// "0xRRGGBB" (exactly 8 characters, "0x" and three pairs of hexadecimal digits of either case)
// gives red + green * 256 + blue * 65536; any other text gives false and leaves color alone.
bool ParseColorText(const char* text, uint32_t* color);

// The names of the REG_DWORD values of 0 with a non-empty name under HKEY_CURRENT_USER\subKey, in
// enumeration order; when that key is missing or yields no name, the same under
// HKEY_LOCAL_MACHINE\subKey. Keys that cannot be opened give an empty list.
std::vector<std::wstring> ReadZeroValueNames(const wchar_t* subKey);
