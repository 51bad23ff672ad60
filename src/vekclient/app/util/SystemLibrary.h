#pragma once
// A system library loaded on first use and kept until the process ends, with its entry points
// looked up once. A missing library or entry point gives null: the operation that needs it
// reports failure instead of the program failing to start on an older Windows.
#include <windows.h>

class SystemLibrary {
public:
    static SystemLibrary& shell32();
    static SystemLibrary& crypt32();
    static SystemLibrary& advapi32();

    FARPROC proc(const char* name);
    template <typename F>
    F function(const char* name) {
        return reinterpret_cast<F>(reinterpret_cast<void*>(proc(name)));
    }

private:
    explicit SystemLibrary(const wchar_t* name);
    SystemLibrary(const SystemLibrary&) = delete;
    SystemLibrary& operator=(const SystemLibrary&) = delete;

    struct Impl;
    Impl* impl_;
};
