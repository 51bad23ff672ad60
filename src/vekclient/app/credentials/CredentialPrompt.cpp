/*
 * Replaces the password of a saved credential by showing a Windows credential prompt.
 * editSavedCredential first checks that a credential exists for the server and can be read for
 * change. It falls back to the legacy prompt when the newer functions are absent; otherwise it
 * packs the saved user name into an input buffer, shows the newer prompt and unpacks the typed
 * password. Each buffer that held the password is zeroed before it is released, through
 * WipedBuffer, PromptOutput or an explicit wipe.
 */
#include "app/credentials/CredentialPrompt.h"

#include <objbase.h>
#include <string>
#include <vector>

#include "app/credentials/CredUiLibrary.h"
#include "app/credentials/SavedCredentials.h"
#include "app/credentials/SecretText.h"
#include "app/log/LogCategory.h"

namespace {

// CredUnPackAuthenticationBufferW: decrypt what the prompt protected.
constexpr DWORD kCredPackProtectedCredentials = 0x1;
constexpr DWORD kLegacyUserNameChars = 515;
constexpr DWORD kLegacyPasswordChars = 257;
constexpr DWORD kLegacyPromptFlags = CREDUI_FLAGS_GENERIC_CREDENTIALS |
                                     CREDUI_FLAGS_VALIDATE_USERNAME | CREDUI_FLAGS_ALWAYS_SHOW_UI |
                                     CREDUI_FLAGS_DO_NOT_PERSIST;

// A wide buffer that is zeroed when it goes (the unpacked password).
struct WipedBuffer {
    // The buffer always has at least one element, so data() is never null and a reported size of
    // zero still gives an empty string.
    explicit WipedBuffer(DWORD chars) : data(chars ? chars : 1, L'\0') {}
    ~WipedBuffer() { wipeSecret(data.data(), data.size() * sizeof(wchar_t)); }
    std::vector<wchar_t> data;
};

// The prompt's output, zeroed over its size and given back to COM's allocator.
struct PromptOutput {
    ~PromptOutput()
    {
        if (buffer) {
            wipeSecret(buffer, size);
            CoTaskMemFree(buffer);
        }
    }
    void* buffer = nullptr;
    ULONG size = 0;
};

// Returns false without prompting when no credential is saved for the server or it cannot be
// opened for change.
bool editWithLegacyPrompt(const QString& server)
{
    QString userName;
    if (!findSavedCredential(server, userName))
        return false;
    SavedCredential credential;
    if (!credential.readToChange(server))
        return false;
    CredUiLibrary library;
    if (!library.api().promptForCredentials) {
        qDebug() << LogSecurity << "CredUIPromptForCredentials not available";
        return false;
    }
    wchar_t user[kLegacyUserNameChars] = {};
    // The copy keeps at most 513 characters, and the prompt is told the buffer is one element
    // shorter than it is, so the last element always stays zero.
    const std::wstring stored = credential.userName().left(kLegacyUserNameChars - 2).toStdWString();
    wcsncpy(user, stored.c_str(), kLegacyUserNameChars - 2);
    wchar_t password[kLegacyPasswordChars] = {};
    BOOL save = TRUE;
    const std::wstring target = server.toStdWString();
    const DWORD result = library.api().promptForCredentials(
        nullptr, target.c_str(), nullptr, 0, user, kLegacyUserNameChars - 1, password,
        kLegacyPasswordChars, &save, kLegacyPromptFlags);
    bool written = false;
    if (result == NO_ERROR)
        written = credential.writePassword(password, wcsnlen(password, kLegacyPasswordChars));
    else
        qDebug() << LogSecurity << "CredUIPromptForCredentials:" << result;
    wipeSecret(password, sizeof(password));
    return written;
}

} // namespace

bool editSavedCredential(const QString& server)
{
    if (needCredManLegacyMode())
        return editWithLegacyPrompt(server);
    QString userName;
    if (!findSavedCredential(server, userName))
        return false;
    CredUiLibrary library;
    if (!library.hasWindowsCredentialsPrompt())
        return false;
    const CredUiApi& api = library.api();
    SavedCredential credential;
    if (!credential.readToChange(server))
        return false;

    // The prompt starts with the saved user name and an empty password.
    std::wstring packUser = credential.userName().toStdWString();
    wchar_t emptyPassword[1] = {L'\0'};
    std::vector<BYTE> packed;
    DWORD packedSize = 0;
    // The first call, with no buffer, only reports the size needed and fails; the second call
    // fills a buffer of that size. If the first call succeeds, packed stays empty and the prompt
    // starts without an input buffer.
    if (!api.packAuthenticationBuffer(0, &packUser[0], emptyPassword, nullptr, &packedSize)) {
        packed.resize(packedSize ? packedSize : 1);
        if (!api.packAuthenticationBuffer(0, &packUser[0], emptyPassword, packed.data(),
                                          &packedSize)) {
            qDebug() << LogSecurity << "CredPackAuthenticationBuffer failed:" << GetLastError();
            return false;
        }
    }

    const std::wstring message =
        QStringLiteral("These credentials will be used to connect to %1. Clicking OK will "
                       "overwrite your previous credentials")
            .arg(server)
            .toStdWString();
    const std::wstring caption = L"Update your credentials";
    CREDUI_INFOW info = {};
    info.cbSize = sizeof(info);
    info.pszMessageText = message.c_str();
    info.pszCaptionText = caption.c_str();
    ULONG package = 0;
    PromptOutput output;
    const DWORD result = api.promptForWindowsCredentials(
        &info, 0, &package, packed.empty() ? nullptr : packed.data(),
        static_cast<ULONG>(packed.size()), &output.buffer, &output.size, nullptr,
        CREDUIWIN_GENERIC | CREDUIWIN_IN_CRED_ONLY);
    if (result != NO_ERROR) {
        qDebug() << LogSecurity << "CredUIPromptForWindowsCredentials:" << result;
        return false;
    }

    DWORD userChars = 0, domainChars = 0, passwordChars = 0;
    // This call passes no buffers and only learns the three sizes. Its return value is not
    // checked; the result of the second call is what decides.
    api.unpackAuthenticationBuffer(kCredPackProtectedCredentials, output.buffer, output.size,
                                   nullptr, &userChars, nullptr, &domainChars, nullptr,
                                   &passwordChars);
    WipedBuffer user(userChars), domain(domainChars), password(passwordChars);
    // The counts are reset to the real buffer sizes, which differ from the reported ones only when
    // a reported size was zero. For example, a reported password size of 0 becomes 1.
    userChars = static_cast<DWORD>(user.data.size());
    domainChars = static_cast<DWORD>(domain.data.size());
    passwordChars = static_cast<DWORD>(password.data.size());
    if (!api.unpackAuthenticationBuffer(kCredPackProtectedCredentials, output.buffer, output.size,
                                        user.data.data(), &userChars, domain.data.data(),
                                        &domainChars, password.data.data(), &passwordChars)) {
        qDebug() << LogSecurity << "CredUnPackAuthenticationBuffer() failed:" << GetLastError();
        return false;
    }
    // The user name and domain typed in the prompt are not used: only the password changes.
    return credential.writePassword(password.data.data(),
                                    wcsnlen(password.data.data(), password.data.size()));
}
