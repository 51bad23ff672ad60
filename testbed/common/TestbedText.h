#pragma once
// Text and time helpers the testbed's programs share: their logs and command files are UTF-8, the
// Windows calls they make are UTF-16.
#include <string>

namespace testbed {

// UTF-16 to UTF-8 and back; an empty string for empty or unconvertible text.
std::string Narrow(const std::wstring& text);
std::wstring Widen(const std::string& text);

// The system time in 100 ns units since 1601: the stamp the tests compare across processes, so
// it must come from one clock shared by all of them.
unsigned long long PreciseStamp();

}  // namespace testbed
