/*
 * Walks the process's command line, pairing each name that is not a switch with the argument that
 * follows it.
 */
#include "CommandLine.h"

#include <windows.h>
#include <shellapi.h>

namespace testbed {

bool ParseCommandLine(std::initializer_list<const wchar_t*> switches,
                      const std::function<bool(const std::wstring& name, const std::wstring& value)>& take)
{
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv)
        return false;
    bool ok = true;
    // Starts at 1 to skip the program path, and stops at the first option that take refuses.
    for (int i = 1; i < argc && ok; ++i) {
        const std::wstring name = argv[i];
        bool isSwitch = false;
        for (const wchar_t* s : switches)
            isSwitch = isSwitch || name == s;
        if (isSwitch) {
            ok = take(name, std::wstring());
        } else if (i + 1 >= argc) {
            ok = false;
        } else {
            // Consumes the value, so "--port 5000 --hidden" with switch "--hidden" gives
            // take("--port", "5000") and then take("--hidden", "").
            ok = take(name, argv[++i]);
        }
    }
    LocalFree(argv);
    return ok;
}

}  // namespace testbed
