#include "ShellDesktop.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace {

std::unique_ptr<ShellDesktop> g_shell;

class ShellDesktopEnvironment : public testing::Environment {
public:
    void SetUp() override { g_shell.reset(new ShellDesktop()); }
    void TearDown() override { g_shell.reset(); }
};

const testing::Environment* const g_environment = testing::AddGlobalTestEnvironment(new ShellDesktopEnvironment);

BOOL CALLBACK FindTray(HWND window, LPARAM param)
{
    wchar_t name[64] = L"";
    GetClassNameW(window, name, 64);
    // The style, not IsWindowVisible: from another desktop every window reads as hidden.
    if (wcscmp(name, L"Shell_TrayWnd") == 0 && (GetWindowLongW(window, GWL_STYLE) & WS_VISIBLE)) {
        *reinterpret_cast<HWND*>(param) = window;
        return FALSE;
    }
    return TRUE;
}

} // namespace

ShellDesktop* ShellDesktop::Instance()
{
    return g_shell && g_shell->m_tray ? g_shell.get() : nullptr;
}

ShellDesktop::ShellDesktop()
{
    wchar_t windows[MAX_PATH];
    GetWindowsDirectoryW(windows, MAX_PATH);
    if (!m_explorer.Start(std::wstring(windows) + L"\\explorer.exe", std::wstring(L"/desktop=") + kShellDesktopName + L",1024x768"))
        return;
    WaitUntil(
        [&] {
            if (!m_desktop)
                m_desktop = OpenDesktopW(kShellDesktopName, 0, FALSE, GENERIC_ALL);
            if (m_desktop)
                EnumDesktopWindows(m_desktop, FindTray, reinterpret_cast<LPARAM>(&m_tray));
            return m_tray != nullptr;
        },
        20000);
    if (m_tray)
        KeepInUse();
}

// Wine closes a desktop a second after the last thread that is not its explorer's has left it:
// explorer quits, the desktop's name is gone, and windows this program makes there afterwards lose
// their X parent (an X error ends the program). Each case runs on a thread of its own, and on a
// busy machine more than a second can pass between one case's last thread and the next one's
// first: a thread of ours stays on the desktop until the end.
void ShellDesktop::KeepInUse()
{
    m_release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE attached = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!m_release || !attached) {
        ADD_FAILURE() << "CreateEvent failed: " << GetLastError();
        if (attached)
            CloseHandle(attached);
        return;
    }
    m_user = std::thread([this, attached] {
        HDESK desktop = OpenDesktopW(kShellDesktopName, 0, FALSE, GENERIC_ALL);
        if (!desktop || !SetThreadDesktop(desktop))
            ADD_FAILURE() << "keeping the desktop in use: SetThreadDesktop failed: " << GetLastError();
        SetEvent(attached);
        WaitForSingleObject(m_release, INFINITE);
    });
    WaitForSingleObject(attached, INFINITE);
    CloseHandle(attached);
}

ShellDesktop::~ShellDesktop()
{
    if (m_user.joinable()) {
        SetEvent(m_release);
        m_user.join();
    }
    if (m_release)
        CloseHandle(m_release);
    m_explorer.Terminate();
    if (m_desktop)
        CloseDesktop(m_desktop);
}

void ShellDesktop::RunOnDesktop(const std::function<void()>& body)
{
    std::thread thread([&] {
        // A handle of the thread's own: Wine closes a thread's desktop handle when the thread ends.
        HDESK desktop = OpenDesktopW(kShellDesktopName, 0, FALSE, GENERIC_ALL);
        if (!desktop || !SetThreadDesktop(desktop)) {
            ADD_FAILURE() << "SetThreadDesktop failed: " << GetLastError();
            return;
        }
        body();
    });
    thread.join();
}

HWND ShellDesktop::ButtonOf(HWND window) const
{
    for (HWND child = GetWindow(m_tray, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        if (GetWindowLongPtrW(child, GWLP_ID) == reinterpret_cast<LONG_PTR>(window))
            return child;
    return nullptr;
}

bool ShellDesktop::ShowsButtonOf(HWND window) const
{
    HWND button = ButtonOf(window);
    return button && IsWindowVisible(button);
}

int ShellDesktop::VisibleButtonsOf(DWORD processId) const
{
    int n = 0;
    for (HWND child = GetWindow(m_tray, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        HWND window = reinterpret_cast<HWND>(GetWindowLongPtrW(child, GWLP_ID));
        DWORD owner = 0;
        if (window && IsWindowVisible(child) && GetWindowThreadProcessId(window, &owner) && owner == processId)
            ++n;
    }
    return n;
}
