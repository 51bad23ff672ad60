#include "app/credentials/WindowsSecurityDialogSubclass.h"

#include "app/credentials/CredentialStore.h"
#include "app/credentials/LazyLibrary.h"
#include "app/credentials/WindowFinder.h"
#include "app/log/LogCategory.h"

namespace {

constexpr LONG kPasswordFieldStyle = WS_VISIBLE | ES_PASSWORD; // 0x10000020
constexpr int kTextChars = 260;

HWND passwordField(HWND dialog, int match)
{
    return ::findWindow(0, dialog, L"Edit", nullptr, kPasswordFieldStyle, match);
}

// The first window of the list that has a password field: the first "#32770" of the process
// may as well be a message box or a certificate warning, which must never be filled.
HWND firstWithPasswordField(DWORD process, const wchar_t* className, const wchar_t* title)
{
    for (int match = 1;; ++match) {
        const HWND window = ::findWindow(process, nullptr, className, title, 0, match);
        if (!window || passwordField(window, 1))
            return window;
    }
}

bool sendBounded(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    DWORD_PTR result = 0;
    return SendMessageTimeoutW(window, message, wParam, lParam, SMTO_NORMAL,
                               WindowsSecurityDialogSubclass::kSendTimeoutMs, &result) != 0;
}

} // namespace

WindowsSecurityDialogSubclass& WindowsSecurityDialogSubclass::instance()
{
    static WindowsSecurityDialogSubclass* subclass = new WindowsSecurityDialogSubclass;
    return *subclass;
}

WindowsSecurityDialogSubclass::WindowsSecurityDialogSubclass()
    : m_wake(CreateEventW(nullptr, TRUE, FALSE, nullptr))
{
}

void WindowsSecurityDialogSubclass::setMode(CredentialStore* store, int mode)
{
    if (!store)
        mode = Off;
    else if (mode == AutoFill &&
             !store->has(CredentialStore::ProtectedUserName | CredentialStore::ProtectedPassword))
        mode = Off;
    m_store = store;
    m_mode = mode;
}

void WindowsSecurityDialogSubclass::startMonitoring()
{
    qDebug() << LogSubclassingWS << "Starting monitoring";
    if (m_thread) {
        if (WaitForSingleObject(m_thread, 0) != WAIT_OBJECT_0) {
            qDebug() << LogSubclassingWS << "Monitor thread still running";
            return;
        }
        CloseHandle(m_thread); // a thread that stopped late
        m_thread = nullptr;
    }
    m_stop = false;
    m_reportedFallback = false;
    ResetEvent(m_wake);
    m_thread = CreateThread(nullptr, 0, &threadEntry, this, 0, nullptr);
    if (!m_thread)
        qDebug() << LogSubclassingWS << "Could not start the monitor thread" << GetLastError();
}

void WindowsSecurityDialogSubclass::stopMonitoring()
{
    qDebug() << LogSubclassingWS << "Stopping monitoring";
    if (!m_thread) {
        qDebug() << LogSubclassingWS << "Monitoring stopped";
        return;
    }
    m_stop = true;
    SetEvent(m_wake);
    // The monitor thread may be sending to a window of this very thread (the dialog runs on the
    // session window's thread): handle sent messages while waiting, never wait for ever.
    const DWORD start = GetTickCount();
    bool ended = false;
    for (;;) {
        // Messages sent before this wait would not wake it (they are not new): serve them first.
        MSG message;
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        const DWORD waited = GetTickCount() - start;
        if (waited >= kStopWaitMs)
            break;
        const DWORD result = MsgWaitForMultipleObjectsEx(1, &m_thread, kStopWaitMs - waited,
                                                         QS_SENDMESSAGE, MWMO_INPUTAVAILABLE);
        if (result == WAIT_OBJECT_0) {
            ended = true;
            break;
        }
        if (result != WAIT_OBJECT_0 + 1)
            break;
    }
    if (!ended) {
        qDebug() << LogSubclassingWS << "Monitor thread did not stop in time";
        return; // it still sees the stop flag and ends on its own
    }
    CloseHandle(m_thread);
    m_thread = nullptr;
    m_stop = false;
    qDebug() << LogSubclassingWS << "Monitoring stopped";
}

DWORD WINAPI WindowsSecurityDialogSubclass::threadEntry(void* self)
{
    static_cast<WindowsSecurityDialogSubclass*>(self)->monitorThread();
    return 0;
}

void WindowsSecurityDialogSubclass::monitorThread()
{
    while (WaitForSingleObject(m_wake, kPollMs) == WAIT_TIMEOUT && !m_stop) {
        if (!isSubclassed())
            subclass();
        ++m_rounds;
    }
    if (isSubclassed()) {
        qDebug() << LogSubclassingWS << "Stopping subclassing";
        unsubclass();
    }
}

HWND WindowsSecurityDialogSubclass::findWindow()
{
    const DWORD process = GetCurrentProcessId();
    HWND dialog = firstWithPasswordField(process, L"#32770", nullptr);
    if (!dialog) {
        if (!m_reportedFallback.exchange(true))
            qDebug() << LogSubclassingWS << "Standard find method failed..";
        if (LazyLibrary::hasProtectMemory()) {
            dialog = firstWithPasswordField(process, nullptr, L"Windows Security");
        } else {
            dialog = firstWithPasswordField(process, nullptr, L"RemoteApp");
            if (!dialog)
                dialog = firstWithPasswordField(process, nullptr, L"Remote Desktop Connection");
        }
        if (!dialog)
            return nullptr;
    }
    qDebug() << LogSubclassingWS << "Starting subclassing";
    CredentialStore* store = m_store.load();
    if (m_mode == AutoFill && store && store->has(CredentialStore::ProtectedPassword)) {
        m_passwordField = passwordField(dialog, 1);
        m_okButton = ::findWindow(0, dialog, L"Button", L"OK", 0, 1);
        fillPassword();
    }
    return dialog;
}

void WindowsSecurityDialogSubclass::fillPassword()
{
    const HWND field = m_passwordField.load();
    CredentialStore* store = m_store.load();
    if (!field || !store)
        return;
    // Only a password that really came back is typed, and OK is never pressed without one: an
    // empty or wrong password submitted on its own would count as a failed logon every time.
    // The protected copy is used up by this, so a later dialog is never filled again.
    if (!store->unprotectPassword() || store->password()[0] == L'\0') {
        store->clear(CredentialStore::PlainPassword);
        qDebug() << LogSubclassingWS << "No password to fill";
        return;
    }
    const bool filled =
        sendBounded(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(store->password()));
    store->clear(CredentialStore::PlainPassword);
    const HWND ok = m_okButton.load();
    if (filled && ok)
        sendBounded(ok, BM_CLICK, 0, 0);
}

LRESULT WindowsSecurityDialogSubclass::windowProc(HWND window, UINT message, WPARAM wParam,
                                                  LPARAM lParam)
{
    if (message == WM_COMMAND &&
        (wParam == IDOK || (wParam == IDYES && LazyLibrary::hasProtectMemory())) &&
        m_mode == Capture && m_store.load()) {
        m_passwordField = passwordField(window, 1);
        m_secondPasswordField = passwordField(window, 2);
        capturePassword();
    }
    return callPrevious(window, message, wParam, lParam);
}

void WindowsSecurityDialogSubclass::capturePassword()
{
    CredentialStore* store = m_store.load();
    for (HWND field : {m_passwordField.load(), m_secondPasswordField.load()}) {
        store->clear(CredentialStore::PlainPassword);
        if (field && SendMessageW(field, WM_GETTEXT, kTextChars,
                                  reinterpret_cast<LPARAM>(store->password())) > 0) {
            store->markPlainPassword();
            store->protectPassword();
            return;
        }
    }
    store->clear(CredentialStore::PlainPassword);
    qDebug() << LogSubclassingWS << "WM_GETTEXT failed" << GetLastError();
}
