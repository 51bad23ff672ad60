/*
 * Builds launch requests for the plug-in's tests and reads them back. RdpFolder makes one
 * temporary folder per object and writes small .rdp files into it, each naming a remote program.
 * Its destructor deletes those files and then the folder. ProgramOf decodes a written PKT_EXECUTE
 * into an ExecuteRequest and unpacks its application structure to get the program back.
 */
#include "LaunchFiles.h"

#include <libcommon/SessionPackets.h>
#include <verify/VekVerify.h>

RdpFolder::RdpFolder()
{
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    // The process id and tick count keep folders apart between test processes running at once and
    // between successive folders of one process.
    m_folder = std::wstring(temp) + L"vekseamless-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
               std::to_wstring(GetTickCount()) + L"\\";
    CreateDirectoryW(m_folder.c_str(), nullptr);
}

RdpFolder::~RdpFolder()
{
    for (const std::wstring& file : m_files)
        DeleteFileW(file.c_str());
    RemoveDirectoryW(m_folder.c_str());
}

std::wstring RdpFolder::Add(const std::wstring& name, const std::string& program)
{
    const std::wstring path = m_folder + name;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    const std::string text = "full address:s:server\r\nremoteapplicationprogram:s:" + program +
                             "\r\nremoteapplicationcmdline:s:/x\r\n";
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
    // Only files made through Add are recorded for deletion. A file placed in the folder another
    // way leaves it non-empty, so RemoveDirectoryW would fail.
    m_files.push_back(path);
    return path;
}

std::wstring ProgramOf(const WrittenPacket& packet)
{
    ExecuteRequest request;
    // A failed decode or a missing details structure returns a marker string instead of a program.
    // A test's string comparison then fails with a readable value.
    if (!packet.Decode(&request))
        return L"<malformed>";
    ApplicationDetails* details =
        GetApplicationDetails(request.appStruct.data(), static_cast<uint32_t>(request.appStruct.size()));
    if (!details)
        return L"<no details>";
    std::wstring program = details->program;
    FreeApplicationDetails(details);
    return program;
}
