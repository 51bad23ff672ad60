// Launch requests as the plug-in's tests make and check them: .rdp files in a folder of their own,
// and the program that a PKT_EXECUTE carries, unpacked as the session shell unpacks it.
#pragma once

#include "PluginHarness.h"

#include <string>
#include <vector>

// A folder of .rdp files for launch requests, removed at the end.
class RdpFolder {
public:
    RdpFolder();
    ~RdpFolder();
    RdpFolder(const RdpFolder&) = delete;
    RdpFolder& operator=(const RdpFolder&) = delete;
    // A file whose program is program; returns its path.
    std::wstring Add(const std::wstring& name, const std::string& program);
    std::wstring PathOf(const std::wstring& name) const { return m_folder + name; }

private:
    std::wstring m_folder;
    std::vector<std::wstring> m_files;
};

// The program of a PKT_EXECUTE, as the shell unpacks it.
std::wstring ProgramOf(const WrittenPacket& packet);
