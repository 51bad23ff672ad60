/*
 * Starts the shell's task thread and defines the start-up tasks it runs. StartTasks creates the
 * thread, records it in the shared shell state, then posts window creation, hook and connection
 * set-up, the message pump and the window poll, in that order, through PostShellTask.
 * CreateWindowTask builds the tray and proxy desktop windows on the task thread, so their messages
 * are pumped there by UpdateWindowTask. UpdateWindowTask hands control back after at most one
 * message, so the other tasks keep running.
 */
#include "ShellTasks.h"

#include "ShellConfig.h"
#include "ShellPackets.h"
#include "ShellState.h"
#include "ShellTray.h"
#include "WindowPoll.h"

#include <libcommon/DebugLog.h>
#include <libcommon/ProcessUtils.h>
#include <libcommon/VersionUtils.h>

#include <shellhook/ShellHook.h>

#include <cwchar>
#include <string>

namespace {

constexpr wchar_t kProxyDesktopClass[] = L"Proxy Desktop";
constexpr wchar_t kHookStubName[] = L"VekStub32.exe";

// Answers the session-end messages for the proxy desktop window: 1 to WM_QUERYENDSESSION lets the
// session end, and WM_ENDSESSION is reported as handled; everything else takes the default path.
LRESULT CALLBACK ProxyDesktopWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_QUERYENDSESSION:
        VEK_LOG("WM_QUERYENDSESSION (Progman)\n");
        return 1;
    case WM_ENDSESSION:
        VEK_LOG("WM_ENDSESSION (Progman)\n");
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

} // namespace

HWND CreateProxyDesktopWindow()
{
    // Falls back to the module of the running program when the shared state holds no instance.
    HINSTANCE instance = Shell().instance ? Shell().instance : GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = &ProxyDesktopWindowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszClassName = kProxyDesktopClass;
    // When the class is already registered this call fails, and CreateWindowExW below still finds
    // the existing class.
    RegisterClassExW(&windowClass);
    // Created without WS_VISIBLE and never shown, so the window stays hidden.
    return CreateWindowExW(0, kProxyDesktopClass, kProxyDesktopClass, WS_POPUP, 0, 0, 64, 64, nullptr, nullptr,
                           instance, nullptr);
}

std::wstring HookStubPath()
{
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    // Zero means failure and MAX_PATH means the path was cut short; both give an empty path, which
    // ConnectTask takes as no stub.
    if (length == 0 || length >= MAX_PATH)
        return std::wstring();
    wchar_t* slash = wcsrchr(path, L'\\');
    if (slash)
        *slash = L'\0';
    // Only the file name is replaced, e.g. C:\Vek\shell.exe becomes C:\Vek\VekStub32.exe.
    return std::wstring(path) + L"\\" + kHookStubName;
}

LONG CreateWindowTask::Run()
{
    CreateTaskbar();
    CreateProxyDesktopWindow();
    return kDone;
}

LONG ConnectTask::Run()
{
    ShellState& shell = Shell();
    LoadShellConfig();

    // LoadShellConfig above must run first, since this setting comes from it. The tray window
    // exists by now because CreateWindowTask was posted earlier; with the setting off, the hook
    // and the stub get no window (0).
    HWND notifyWindow = shell.settings.optimiseUpdates ? ShellTrayWindow() : nullptr;
    // The window as a number for the logs and the stub's command line; unsigned long holds 32 bits
    // on Windows, so this is the handle's low 32 bits.
    const unsigned long notifyText = static_cast<unsigned long>(reinterpret_cast<uintptr_t>(notifyWindow));
    if (InstallHook(notifyWindow))
        VEK_LOG("HOOK Installed 0x%lx\n", notifyText);
    else
        VEK_LOG("HOOK Install failed 0x%lx\n", notifyText);

    // A global hook reaches only processes of its own bitness: the 32-bit programs of a 64-bit
    // session get theirs from the stub.
    if (IsNative64BitOS()) {
        const std::wstring stub = HookStubPath();
        wchar_t commandLine[32];
        // At most ten decimal digits, well inside the 32-character buffer.
        swprintf(commandLine, 32, L"%lu", notifyText);
        VEK_LOG("Starting stub! %ls\n", stub.c_str());
        if (!stub.empty()) {
            // A non-zero result is treated as an error code and only logged; start-up goes on
            // without the stub.
            const DWORD error = StartProcess(stub.c_str(), commandLine);
            if (error)
                VEK_LOG("Stub not started: %lu\n", static_cast<unsigned long>(error));
        }
    }

    UuidCreate(&shell.sessionGuid);
    SendHello();
    return kDone;
}

LONG UpdateWindowTask::Run()
{
    Shell().pumpRunning = true;
    MSG message;
    // Peeking first keeps GetMessageW from blocking the task thread on an empty queue; kRunAgain
    // lets the other tasks run before the next look.
    if (!PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE))
        return kRunAgain;
    // 0 (WM_QUIT) and -1 (error) both end the thread.
    if (GetMessageW(&message, nullptr, 0, 0) <= 0) {
        VEK_LOG("Exiting UpdateWindowTask\n");
        return kStopThread;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
    return kRunAgain;
}

void PostShellTask(Task* task)
{
    // The reference held across Post keeps the task alive while it is handed over; when no task
    // thread exists the task is not posted and the Release balances the AddRef.
    task->AddRef();
    if (Thread* thread = Shell().taskThread.load())
        thread->Post(task);
    task->Release();
}

Thread* StartTasks()
{
    Thread* thread = new Thread();
    thread->SetIdleWait(100);
    if (!thread->Start()) {
        thread->Stop(); // never started: disposes of it
        return nullptr;
    }
    // Stored before posting, because PostShellTask reads taskThread and drops every task while it
    // is still empty.
    Shell().taskThread = thread;
    PostShellTask(new CreateWindowTask());
    PostShellTask(new ConnectTask());
    PostShellTask(new UpdateWindowTask());
    PostShellTask(NewWindowPollTask());
    return thread;
}
