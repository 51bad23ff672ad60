/*
 * Keeps one bottom-most popup window per monitor, painted in the shell's current background
 * colour, together with a mutex-guarded table of those windows. CreateAll registers the class if
 * needed and enumerates the monitors; CreateForMonitor makes each window, records it, then shows
 * it at the bottom. DestroyAll empties the table under the lock and destroys the windows outside
 * it. The task runs DestroyAll and then CreateAll, so each run rebuilds the whole set.
 */
#include "BackgroundWindows.h"

#include "ShellState.h"

#include <libcommon/DebugLog.h>
#include <libcommon/Mutex.h>

#include <algorithm>

namespace {

constexpr wchar_t kBackgroundClass[] = L"TESTBACKGROUND";
constexpr wchar_t kBackgroundTitle[] = L"TEST";

// Allocated once and never freed, so the lock is not destroyed along with the other statics at
// exit.
Mutex& TableLock()
{
    static Mutex* mutex = new Mutex();
    return *mutex;
}

std::vector<HWND>& Table()
{
    static std::vector<HWND>* windows = new std::vector<HWND>();
    return *windows;
}

// Only the z-order changes. SWP_NOMOVE and SWP_NOSIZE keep the rectangle, and SWP_NOACTIVATE
// leaves activation where it is.
void MoveToBottom(HWND window)
{
    SetWindowPos(window, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

// The class brush is fixed when the class is registered, and the class outlives a colour
// change: the window paints the colour in force when it paints.
void PaintBackground(HWND window, HDC dc)
{
    RECT client = {};
    GetClientRect(window, &client);
    HBRUSH brush = CreateSolidBrush(static_cast<COLORREF>(Shell().backgroundColor.load()));
    FillRect(dc, &client, brush);
    DeleteObject(brush);
}

LRESULT CALLBACK BackgroundWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_ACTIVATE:
        // Activation must never lift it above the programs' windows.
        MoveToBottom(window);
        break;
    case WM_ERASEBKGND:
        // Returning 1 tells the system the background is erased, so no default erase follows.
        PaintBackground(window, reinterpret_cast<HDC>(wParam));
        return 1;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        // fErase is set only when the erase during BeginPaint did not happen, so this fill covers
        // that case and nothing else.
        if (dc && paint.fErase)
            PaintBackground(window, dc);
        EndPaint(window, &paint);
        return 0;
    }
    default:
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

bool RegisterBackgroundClass(HINSTANCE instance)
{
    WNDCLASSEXW existing = {};
    existing.cbSize = sizeof existing;
    // An existing class is reused, so later CreateAll runs succeed without registering again.
    if (GetClassInfoExW(instance, kBackgroundClass, &existing))
        return true;
    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    // No class brush is set, so all painting goes through PaintBackground.
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = &BackgroundWindowProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kBackgroundClass;
    return RegisterClassExW(&windowClass) != 0;
}

struct CreateContext {
    HINSTANCE instance;
};

BOOL CALLBACK CreateForMonitor(HMONITOR, HDC, LPRECT rect, LPARAM param)
{
    const CreateContext* context = reinterpret_cast<const CreateContext*>(param);
    VEK_LOG("MONITOR %lu %lu %lu %lu\n", static_cast<unsigned long>(rect->left), static_cast<unsigned long>(rect->top),
            static_cast<unsigned long>(rect->right), static_cast<unsigned long>(rect->bottom));
    {
        MutexLock lock(TableLock());
        // A full table skips this monitor but still returns TRUE. Enumeration goes on, and every
        // further monitor is skipped the same way.
        if (Table().size() >= BackgroundWindows::kMaxWindows)
            return TRUE;
    }
    // A popup without owner or parent exactly covers the monitor. For example, a monitor at
    // (1920,0)-(3840,1080) gives a 1920x1080 window at x 1920.
    HWND window = CreateWindowExW(WS_EX_TRANSPARENT, kBackgroundClass, kBackgroundTitle, WS_POPUP, rect->left,
                                  rect->top, rect->right - rect->left, rect->bottom - rect->top, nullptr, nullptr,
                                  context->instance, nullptr);
    if (!window) {
        VEK_LOG("Background window not created: %lu\n", static_cast<unsigned long>(GetLastError()));
        // Returning TRUE keeps enumerating, so one failed monitor does not stop the others.
        return TRUE;
    }
    // In the table before it is shown: the activation and shell-hook messages that showing it
    // causes must already see it as a background window.
    {
        MutexLock lock(TableLock());
        Table().push_back(window);
    }
    ShowWindow(window, SW_SHOW);
    MoveToBottom(window);
    UpdateWindow(window);
    return TRUE;
}

class CreateBkgWindowTask : public Task {
public:
    LONG Run() override
    {
        // Destroying first drops the windows of monitors that have gone. It also keeps stale
        // windows from counting against kMaxWindows.
        BackgroundWindows::DestroyAll();
        BackgroundWindows::CreateAll();
        return kDone;
    }
};

} // namespace

bool BackgroundWindows::Contains(HWND window)
{
    if (!window)
        return false;
    MutexLock lock(TableLock());
    const std::vector<HWND>& windows = Table();
    return std::find(windows.begin(), windows.end(), window) != windows.end();
}

size_t BackgroundWindows::Count()
{
    MutexLock lock(TableLock());
    return Table().size();
}

std::vector<HWND> BackgroundWindows::Snapshot()
{
    MutexLock lock(TableLock());
    // Returns a copy, so the caller iterates without holding the lock.
    return Table();
}

void BackgroundWindows::DestroyAll()
{
    std::vector<HWND> windows;
    {
        MutexLock lock(TableLock());
        // The windows leave the table before their destruction messages arrive, and the lock is
        // not held while DestroyWindow runs.
        windows.swap(Table());
    }
    for (HWND window : windows)
        DestroyWindow(window);
}

void BackgroundWindows::CreateAll()
{
    ShellState& shell = Shell();
    // A null shell instance falls back to the executable's module handle.
    CreateContext context{shell.instance ? shell.instance : GetModuleHandleW(nullptr)};
    if (!RegisterBackgroundClass(context.instance)) {
        VEK_LOG("Background window class not registered: %lu\n", static_cast<unsigned long>(GetLastError()));
        return;
    }
    EnumDisplayMonitors(nullptr, nullptr, &CreateForMonitor, reinterpret_cast<LPARAM>(&context));
}

Task* NewCreateBkgWindowTask() { return new CreateBkgWindowTask(); }
