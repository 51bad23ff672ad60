#pragma once
// Test support for the stand-in control (testbed/mstscax): where its builds are, its switches
// (environment variables of this process, which the stand-in reads at each call) and its log.

#include <windows.h>

#include <string>
#include <vector>

namespace standintest {

// The folder of the test program (Windows path, with a trailing backslash).
std::wstring ProgramFolder();
// bin\testbed-mstscax\mstscax.dll and the build without DllGetClassObject.
std::wstring StandInPath();
std::wstring NoExportStandInPath();

// Sets VEK_MSTSCAX_LOG to a fresh file, clears the faults, event script and lists; undoes it all
// when it goes.
class StandInSession {
public:
    explicit StandInSession(const std::wstring& name);
    ~StandInSession();
    void SetFaults(const std::wstring& faults);
    void SetEvents(const std::vector<std::string>& lines);
    void SetVariable(const wchar_t* name, const std::wstring& value);
    // The log's lines so far.
    std::vector<std::string> Lines() const;
    bool Has(const std::string& line) const;
    // Index of the first line starting with prefix at or after from; -1 when none.
    int Find(const std::string& prefix, int from = 0) const;
    std::string Text() const;

private:
    std::wstring m_log;
    std::wstring m_events;
};

// The stand-in's live COM objects (its test export); -1 when module lacks it.
long LiveObjects(HMODULE module);
bool FileExists(const std::wstring& path);
// The process's QCoreApplication (the loader reads the program's folder through it), made once.
void EnsureApplication();

} // namespace standintest
