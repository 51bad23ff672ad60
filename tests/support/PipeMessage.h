#pragma once
// Test support: the test's end of a message-mode pipe that stands for a channel.
#include "WaitUntil.h"

#include <cstdint>
#include <vector>
#include <windows.h>

// One whole message, read as it comes (empty when it cannot be read).
inline std::vector<uint8_t> ReadWholePipeMessage(HANDLE pipe)
{
    std::vector<uint8_t> message(65536);
    DWORD read = 0;
    if (!ReadFile(pipe, message.data(), static_cast<DWORD>(message.size()), &read, nullptr))
        return {};
    message.resize(read);
    return message;
}

// The next message on the pipe, or empty when none came within timeoutMs or it cannot be read.
inline std::vector<uint8_t> ReadPipeMessage(HANDLE pipe, DWORD timeoutMs)
{
    DWORD available = 0;
    if (!WaitUntil([&] { return PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) && available; },
                   timeoutMs))
        return {};
    return ReadWholePipeMessage(pipe);
}
