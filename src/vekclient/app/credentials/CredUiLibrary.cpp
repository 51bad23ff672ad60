/*
 * Resolves credui.dll's prompt and packing functions through a replaceable loader. Each
 * CredUiLibrary runs the current loader when it is built and frees the module that loader returned
 * when it is destroyed. needCredManLegacyMode uses one short-lived instance to decide which prompt
 * is possible.
 */
#include "app/credentials/CredUiLibrary.h"

#include "app/log/LogCategory.h"

namespace {

CredUiLoader g_loader = &loadSystemCredUi;

template <typename Function>
void lookUp(HMODULE module, const char* name, Function& function)
{
    // GetProcAddress returns a generic function pointer, and the cast through void* gives it the
    // exact signature; a missing name leaves the entry null.
    function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

} // namespace

bool loadSystemCredUi(CredUiApi& api, HMODULE& module)
{
    // Resetting first leaves every entry null when the library fails to load.
    api = CredUiApi();
    module = LoadLibraryW(L"credui.dll");
    if (!module)
        return false;
    lookUp(module, "CredUIPromptForWindowsCredentialsW", api.promptForWindowsCredentials);
    lookUp(module, "CredPackAuthenticationBufferW", api.packAuthenticationBuffer);
    lookUp(module, "CredUnPackAuthenticationBufferW", api.unpackAuthenticationBuffer);
    lookUp(module, "CredUIPromptForCredentialsW", api.promptForCredentials);
    return true;
}

CredUiLoader setCredUiLoader(CredUiLoader loader)
{
    CredUiLoader previous = g_loader;
    g_loader = loader ? loader : &loadSystemCredUi;
    return previous;
}

CredUiLibrary::CredUiLibrary() { m_loaded = g_loader(m_api, m_module); }

CredUiLibrary::~CredUiLibrary()
{
    if (m_module)
        FreeLibrary(m_module);
}

bool CredUiLibrary::hasWindowsCredentialsPrompt() const
{
    return m_loaded && m_api.promptForWindowsCredentials && m_api.packAuthenticationBuffer &&
           m_api.unpackAuthenticationBuffer;
}

bool needCredManLegacyMode()
{
    CredUiLibrary library;
    if (!library.loaded())
        return true;
    const bool legacy = !library.hasWindowsCredentialsPrompt();
    qDebug() << LogSecurity << "NeedCredManLegacyMode:" << (legacy ? "true" : "false");
    return legacy;
}
