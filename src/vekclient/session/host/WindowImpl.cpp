#include "session/host/WindowImpl.h"

#include <set>
#include <string>

namespace vekhost {
namespace {

// The window object is kept in a window property rather than GWLP_USERDATA, which foreign code
// that subclasses the window may use for itself.
const wchar_t kObjectProperty[] = L"VekHost.WindowObject";

// The object whose window is being created on this thread; taken by its first message.
thread_local WindowBase* t_creating = nullptr;

} // namespace

WindowBase::~WindowBase() {
    if (m_hWnd && IsWindow(m_hWnd)) {
        // The object goes first: the window must not call into freed memory afterwards.
        RemovePropW(m_hWnd, kObjectProperty);
        ::DestroyWindow(m_hWnd);
    }
}

WindowBase* WindowBase::FromHandle(HWND window) {
    return static_cast<WindowBase*>(GetPropW(window, kObjectProperty));
}

BOOL WindowBase::DestroyWindow() {
    return m_hWnd ? ::DestroyWindow(m_hWnd) : FALSE;
}

HWND WindowBase::CreateWithClass(const WindowClassInfo& info, HWND parent, const RECT& rect,
                                 const wchar_t* title, DWORD style, DWORD exStyle, UINT_PTR idOrMenu) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof(existing);
    if (!GetClassInfoExW(instance, info.name, &existing)) {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.style = info.style;
        wc.lpfnWndProc = GetWindowProc();
        wc.hInstance = instance;
        wc.hbrBackground = info.background;
        wc.hCursor = info.cursor ? LoadCursorW(nullptr, info.cursor) : nullptr;
        wc.lpszClassName = info.name;
        if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return nullptr;
    }
    WindowBase* previous = t_creating;
    t_creating = this;
    HWND window = CreateWindowExW(exStyle, info.name, title, style, rect.left, rect.top,
                                  rect.right - rect.left, rect.bottom - rect.top, parent,
                                  reinterpret_cast<HMENU>(idOrMenu), instance, nullptr);
    if (t_creating == this) t_creating = previous; // no message arrived (creation failed early)
    return window;
}

LRESULT CALLBACK WindowBase::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    WindowBase* self = FromHandle(window);
    if (!self && t_creating) {
        self = t_creating;
        t_creating = nullptr;
        self->m_hWnd = window;
        SetPropW(window, kObjectProperty, self);
    }
    if (!self) return DefWindowProcW(window, message, wParam, lParam);

    LRESULT result = 0;
    BOOL handled = self->ProcessWindowMessage(window, message, wParam, lParam, result, 0);
    if (!handled) result = DefWindowProcW(window, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        RemovePropW(window, kObjectProperty);
        self->m_hWnd = nullptr;
        self->OnFinalMessage(window);
    }
    return result;
}

} // namespace vekhost
