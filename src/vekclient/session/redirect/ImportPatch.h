#pragma once
// Replaces one imported function in the import address table of a module loaded in this process.
// Every structure of the image is checked to lie inside the image and to be readable before it is
// read, and only the page of the one slot is made writable, for as long as the store takes.
#include <QString>

#include <windows.h>

// VirtualProtect's shape, so that tests can watch (or fail) the protection changes.
using ProtectFunction = BOOL(WINAPI*)(LPVOID address, SIZE_T size, DWORD protection, PDWORD previous);

// False with error set to what failed: "null module handle specified", "MZ header verification
// failed", "PE image verification failed", "no import section found", "specified module is not
// imported", "specified function is not imported" or "virtual protect failed". Library and
// function names are compared without regard to case; functions imported by ordinal are skipped.
bool patchImport(HMODULE module, const char* library, const char* function, void* newAddress, QString& error);
bool patchImport(HMODULE module, const char* library, const char* function, void* newAddress, QString& error,
                 ProtectFunction protect);

// The protection under which a page can be written and keeps its execute right (and its caching
// modifiers); a protection that already allows writing is returned as it is.
DWORD writableProtection(DWORD protection);
