#include "StandInSupport.h"

#include <QCoreApplication>

#include <fstream>
#include <sstream>

namespace standintest {
namespace {

const wchar_t* const kVariables[] = {L"VEK_MSTSCAX_LOG", L"VEK_MSTSCAX_FAULTS", L"VEK_MSTSCAX_EVENTS",
                                     L"VEK_MSTSCAX_DRIVES", L"VEK_MSTSCAX_DEVICES", L"VEK_MSTSCAX_SERVER_PORT"};

std::string Narrow(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) out += static_cast<char>(c < 128 ? c : '?');
    return out;
}

std::wstring TempFolder() {
    wchar_t buffer[MAX_PATH];
    DWORD n = GetTempPathW(MAX_PATH, buffer);
    return std::wstring(buffer, n);
}

} // namespace

std::wstring ProgramFolder() {
    wchar_t buffer[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    std::wstring path(buffer, n);
    return path.substr(0, path.find_last_of(L"\\/") + 1);
}

std::wstring StandInPath() { return ProgramFolder() + L"testbed-mstscax\\mstscax.dll"; }
std::wstring NoExportStandInPath() { return ProgramFolder() + L"testbed-mstscax-noexport\\mstscax.dll"; }

StandInSession::StandInSession(const std::wstring& name) {
    std::wstring stem = TempFolder() + L"vek-standin-" + name + L"-" + std::to_wstring(GetCurrentProcessId());
    m_log = stem + L".log";
    m_events = stem + L".events";
    DeleteFileW(m_log.c_str());
    DeleteFileW(m_events.c_str());
    for (const wchar_t* variable : kVariables) SetEnvironmentVariableW(variable, nullptr);
    SetEnvironmentVariableW(L"VEK_MSTSCAX_LOG", m_log.c_str());
}

StandInSession::~StandInSession() {
    for (const wchar_t* variable : kVariables) SetEnvironmentVariableW(variable, nullptr);
    DeleteFileW(m_log.c_str());
    DeleteFileW(m_events.c_str());
}

void StandInSession::SetFaults(const std::wstring& faults) {
    SetEnvironmentVariableW(L"VEK_MSTSCAX_FAULTS", faults.empty() ? nullptr : faults.c_str());
}

void StandInSession::SetEvents(const std::vector<std::string>& lines) {
    std::ofstream out(Narrow(m_events).c_str(), std::ios::binary | std::ios::trunc);
    for (const std::string& line : lines) out << line << "\n";
    out.close();
    SetEnvironmentVariableW(L"VEK_MSTSCAX_EVENTS", m_events.c_str());
}

void StandInSession::SetVariable(const wchar_t* name, const std::wstring& value) {
    SetEnvironmentVariableW(name, value.empty() ? nullptr : value.c_str());
}

std::string StandInSession::Text() const {
    std::ifstream in(Narrow(m_log).c_str(), std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

std::vector<std::string> StandInSession::Lines() const {
    std::vector<std::string> lines;
    std::istringstream in(Text());
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

bool StandInSession::Has(const std::string& line) const {
    for (const std::string& l : Lines())
        if (l == line) return true;
    return false;
}

int StandInSession::Find(const std::string& prefix, int from) const {
    std::vector<std::string> lines = Lines();
    for (int i = from < 0 ? 0 : from; i < static_cast<int>(lines.size()); ++i)
        if (lines[i].compare(0, prefix.size(), prefix) == 0) return i;
    return -1;
}

long LiveObjects(HMODULE module) {
    using Fn = LONG(WINAPI*)();
    auto fn = module ? reinterpret_cast<Fn>(GetProcAddress(module, "VekStandInLiveObjects")) : nullptr;
    return fn ? fn() : -1;
}

bool FileExists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void EnsureApplication() {
    static int argc = 1;
    static char name[] = "vekclient_control_test";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv); // lives as long as the process
}

} // namespace standintest
