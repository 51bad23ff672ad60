#pragma once
// The child side of the credential hand-over: the standard input that a parent client made a pipe.
#include <windows.h>

class AnonymousPipeClient {
public:
    // False when the process has no standard input or output: a program started without them
    // gets null handles (a GUI program) or invalid ones, and neither is a hand-over.
    bool start();
    // ReadFile of at most n bytes; received tells how many came.
    bool read(void* buffer, DWORD n, DWORD* received = nullptr);

private:
    HANDLE m_stdout = nullptr; // the process's handles, not owned
    HANDLE m_stdin = nullptr;
};
