#pragma once
// A command file the tests append lines to while a testbed program runs. It is reopened on every
// poll, so the test may create it after the program started, and read from where the last poll
// stopped; a line counts only once its newline has been written.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

namespace testbed {

class CommandFile {
public:
    explicit CommandFile(std::wstring path = std::wstring()) : m_path(std::move(path)) {}

    // Hands each new complete, non-empty line (trailing CR and blanks removed) to `onLine`, in
    // order. A missing file is no error: the test may not have written it yet.
    void Poll(const std::function<void(const std::string&)>& onLine);

private:
    std::wstring m_path;
    uint64_t m_offset = 0;
    std::string m_tail;
};

}  // namespace testbed
