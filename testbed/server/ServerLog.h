#pragma once
// The stand-in server's diagnostic log: time-stamped lines to the file named on its command line
// (--log), else to stderr. Tests and the driver read it when a session misbehaves.
#include <string>

// Narrow, which the server's parts use with the log.
#include <TestbedText.h>

namespace testbed {

void OpenServerLog(const std::wstring& path);
void ServerLog(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(gnu_printf, 1, 2)))
#endif
    ;

} // namespace testbed
