#pragma once
// The command line of a testbed program: "--name value" pairs and "--name" switches, in any order.
#include <functional>
#include <initializer_list>
#include <string>

namespace testbed {

// Hands each option of this program's command line to take (name, and its value; empty for a
// name listed in switches), which says whether it accepts it. False when the line cannot be read,
// a name other than a switch has no value after it, or take refuses an option.
bool ParseCommandLine(std::initializer_list<const wchar_t*> switches,
                      const std::function<bool(const std::wstring& name, const std::wstring& value)>& take);

}  // namespace testbed
