#include "app/credentials/InstanceSubclass.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <mutex>
#include <vector>

namespace {

// The process-wide registry of subclassed instances, in registration order. The lock is
// recursive and held while an instance handles a message, so that an instance is never
// unsubclassed half-way through one of its messages; a window procedure that sends itself a
// message comes back in on the same thread.
struct Registry {
    std::recursive_mutex lock;
    std::vector<InstanceSubclass*> instances;
    // Procedures given back by unsubclass: a message that was already on its way into
    // InstanceSubclassProc when its window was given back still reaches the right procedure.
    std::map<HWND, WNDPROC> restored;
};

Registry& registry()
{
    static Registry* instance = new Registry; // used until the last window message of the process
    return *instance;
}

} // namespace

bool InstanceSubclass::subclass()
{
    const HWND target = findWindow();
    if (!target || isSubclassed())
        return false;
    Registry& r = registry();
    std::lock_guard<std::recursive_mutex> guard(r.lock);
    // Registered first: the window's next message may arrive before SetWindowLongPtrW returns.
    m_window = target;
    m_subclassProc = &InstanceSubclassProc;
    r.instances.push_back(this);
    SetLastError(0);
    const LONG_PTR previous =
        SetWindowLongPtrW(target, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&InstanceSubclassProc));
    if (!previous) {
        r.instances.erase(std::remove(r.instances.begin(), r.instances.end(), this),
                          r.instances.end());
        m_window = nullptr;
        m_subclassProc = nullptr;
        return false;
    }
    m_previous = reinterpret_cast<WNDPROC>(previous);
    r.restored.erase(target);
    return true;
}

bool InstanceSubclass::unsubclass()
{
    if (!isSubclassed())
        return false;
    Registry& r = registry();
    std::lock_guard<std::recursive_mutex> guard(r.lock);
    // A window that is gone already cannot be given its procedure back; that is fine.
    const HWND window = m_window.load();
    SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_previous.load()));
    for (auto it = r.restored.begin(); it != r.restored.end();)
        it = IsWindow(it->first) ? std::next(it) : r.restored.erase(it);
    if (IsWindow(window))
        r.restored[window] = m_previous.load();
    m_window = nullptr;
    m_previous = nullptr;
    m_subclassProc = nullptr;
    r.instances.erase(std::remove(r.instances.begin(), r.instances.end(), this), r.instances.end());
    return true;
}

LRESULT InstanceSubclass::callPrevious(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    const WNDPROC previous = m_previous.load();
    return previous ? CallWindowProcW(previous, window, message, wParam, lParam)
                    : DefWindowProcW(window, message, wParam, lParam);
}

LRESULT InstanceSubclass::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return callPrevious(window, message, wParam, lParam);
}

LRESULT CALLBACK InstanceSubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    Registry& r = registry();
    std::lock_guard<std::recursive_mutex> guard(r.lock);
    for (InstanceSubclass* instance : r.instances)
        if (instance->window() == window)
            return instance->windowProc(window, message, wParam, lParam);
    const auto given = r.restored.find(window);
    if (given != r.restored.end())
        return CallWindowProcW(given->second, window, message, wParam, lParam);
    return DefWindowProcW(window, message, wParam, lParam);
}
