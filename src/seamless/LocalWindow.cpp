#include "LocalWindow.h"

#include <libcommon/DebugLog.h>
#include <libcommon/Hash.h>
#include <libcommon/Mutex.h>

#include <utility>

namespace {

constexpr uint32_t kLocalWindowBuckets = 32;
constexpr DWORD kDummyWindowPollMs = 50;

Mutex g_tableMutex;
Hash<HWNDKEY, LocalWindow*> g_table(kLocalWindowBuckets);

HWNDKEY KeyOf(uint32_t remoteWindow)
{
    return HWNDKEY(reinterpret_cast<HWND>(static_cast<uintptr_t>(remoteWindow)));
}

void NotYet(const char* what)
{
    VEK_LOG("%s: not handled yet\n", what);
}

} // namespace

LocalWindow::LocalWindow(uint32_t remoteWindow, int32_t id, std::wstring name)
    : remoteWindow(remoteWindow), name(std::move(name)), id(id)
{
}

HWND LocalWindow::WaitForDummyWindow(DWORD timeoutMs) const
{
    const DWORD start = GetTickCount();
    while (!dummyAnswered) {
        if (GetTickCount() - start >= timeoutMs) {
            VEK_LOG("No dummy window for ID=%d within %lu ms: no taskbar button\n", id,
                    static_cast<unsigned long>(timeoutMs));
            return nullptr;
        }
        Sleep(kDummyWindowPollMs);
    }
    return dummyWindow;
}

void AddLocalWindow(LocalWindow* window)
{
    MutexLock lock(g_tableMutex);
    g_table.Add(KeyOf(window->remoteWindow), window);
}

bool RemoveLocalWindow(LocalWindow* window)
{
    MutexLock lock(g_tableMutex);
    for (HashItem<HWNDKEY, LocalWindow*>* it = g_table.First(); it; it = g_table.Next(it)) {
        if (it->value == window) {
            g_table.Remove(it);
            delete it;
            return true;
        }
    }
    return false;
}

size_t LocalWindowCount()
{
    MutexLock lock(g_tableMutex);
    return g_table.Count();
}

bool AttachDummyWindow(uint16_t wireId, HWND dummyWindow, std::wstring* name)
{
    MutexLock lock(g_tableMutex);
    for (HashItem<HWNDKEY, LocalWindow*>* it = g_table.First(); it; it = g_table.Next(it)) {
        LocalWindow* window = it->value;
        if (window->dummyAnswered || static_cast<uint16_t>(window->id & 0xFFFF) != wireId)
            continue;
        window->dummyWindow = dummyWindow;
        window->dummyAnswered = true;
        if (name)
            *name = window->name;
        return true;
    }
    VEK_LOG("VEK_DW_NEW for unknown ID=%u\n", static_cast<unsigned>(wireId));
    return false;
}

void OnWindowNewPacket(Packet&)
{
    NotYet("PKT_WINDOW_NEW");
}

void OnWindowClosePacket(Packet&)
{
    NotYet("PKT_WINDOW_CLOSE");
}

void OnWindowTitlePacket(Packet&)
{
    NotYet("PKT_WINDOW_TITLE");
}

void OnWindowIconPacket(Packet&)
{
    NotYet("PKT_WINDOW_ICON");
}

void OnDisconnectOk()
{
    NotYet("PKT_DISCONNECT");
}

void SetTaskbarWindow()
{
    NotYet("SetTaskbarWindow");
}

void OnIdleTimer(HWND)
{
    NotYet("idle timer");
}
