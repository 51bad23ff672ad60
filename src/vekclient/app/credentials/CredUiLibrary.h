#pragma once
// credui.dll is looked up at run time on every path that prompts: a system without it (or
// without the newer prompt) still starts, and tests replace the lookup to drive both prompts.
#include <windows.h>
#include <wincred.h>

// The prompt and packing functions of credui.dll; a missing entry point is null.
struct CredUiApi {
    decltype(&::CredUIPromptForWindowsCredentialsW) promptForWindowsCredentials = nullptr;
    decltype(&::CredPackAuthenticationBufferW) packAuthenticationBuffer = nullptr;
    decltype(&::CredUnPackAuthenticationBufferW) unpackAuthenticationBuffer = nullptr;
    decltype(&::CredUIPromptForCredentialsW) promptForCredentials = nullptr;
};

// Fills api and sets module to the library to free afterwards (or null); false when credui.dll
// cannot be loaded at all.
using CredUiLoader = bool (*)(CredUiApi& api, HMODULE& module);

// The lookup in the system's credui.dll (LoadLibraryW, GetProcAddress).
bool loadSystemCredUi(CredUiApi& api, HMODULE& module);
// Replaces the lookup (tests); null restores the system's. Returns the one replaced.
CredUiLoader setCredUiLoader(CredUiLoader loader);

// credui.dll loaded for the life of the object.
class CredUiLibrary {
public:
    CredUiLibrary();
    ~CredUiLibrary();
    CredUiLibrary(const CredUiLibrary&) = delete;
    CredUiLibrary& operator=(const CredUiLibrary&) = delete;

    bool loaded() const { return m_loaded; }
    const CredUiApi& api() const { return m_api; }
    // The newer prompt needs all three of its functions.
    bool hasWindowsCredentialsPrompt() const;

private:
    CredUiApi m_api;
    HMODULE m_module = nullptr;
    bool m_loaded = false;
};

// True when the newer prompt functions are not all available (credui.dll missing included).
bool needCredManLegacyMode();
