#pragma once
// A C++ object behind a Win32 window, with a message map. MinGW has no ATL, so the client's windows
// are built on this small equivalent.
//
// - The window procedure is an ordinary WNDPROC (WindowBase::WindowProc), so foreign code may
//   subclass the window (SetWindowLongPtr(GWLP_WNDPROC) and CallWindowProc back) as the plug-in
//   does with the session window.
// - The object is attached at the first message the window receives, whatever it is: a window
//   gets WM_GETMINMAXINFO before WM_NCCREATE, so waiting for the creation data would lose it.
//   Create marks the object as being created on this thread; the first message takes it.
// - Message map entries are tested in order; every handler is called with "handled" preset to
//   TRUE. A handler that clears it lets the search go on, and a message nobody handles goes to
//   DefWindowProc.
// - After WM_NCDESTROY the object is detached and OnFinalMessage runs (an owner may delete itself
//   there).
// No exception crosses the window procedure: handlers return results, never throw.

#include <windows.h>

namespace vekhost {

struct WindowClassInfo {
    const wchar_t* name;
    UINT style;
    HBRUSH background;   // e.g. (HBRUSH)(COLOR_WINDOW + 1)
    const wchar_t* cursor; // a predefined cursor (IDC_ARROW), or null
};

class WindowBase {
public:
    WindowBase() = default;
    WindowBase(const WindowBase&) = delete;
    WindowBase& operator=(const WindowBase&) = delete;

    // Slot order matters to nobody outside, but is kept as the session window expects:
    // ProcessWindowMessage, the destructor, GetWindowProc, OnFinalMessage.
    virtual BOOL ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                      LRESULT& result, DWORD mapId = 0) = 0;
    virtual ~WindowBase();
    virtual WNDPROC GetWindowProc() { return &WindowProc; }
    virtual void OnFinalMessage(HWND window) { (void)window; }

    HWND m_hWnd = nullptr;

    // The window procedure of every class registered through this layer.
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // The object of a window created through this layer, or null.
    static WindowBase* FromHandle(HWND window);

    BOOL DestroyWindow();

protected:
    // Registers the class (once per process and name) and creates the window; null on failure.
    HWND CreateWithClass(const WindowClassInfo& info, HWND parent, const RECT& rect,
                         const wchar_t* title, DWORD style, DWORD exStyle, UINT_PTR idOrMenu);
};

// Window traits: the default styles of a window class, as the session window declares them.
template <DWORD Style, DWORD ExStyle>
struct WindowTraits {
    static constexpr DWORD kStyle = Style;
    static constexpr DWORD kExStyle = ExStyle;
};

// T provides: static WindowClassInfo GetWndClassInfo(); and a message map (VEK_BEGIN_MSG_MAP).
template <class T, class Traits = WindowTraits<WS_OVERLAPPEDWINDOW | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0>>
class WindowImpl : public WindowBase {
public:
    // style/exStyle 0: the traits' styles.
    HWND Create(HWND parent, const RECT& rect, const wchar_t* title = nullptr, DWORD style = 0,
                DWORD exStyle = 0, UINT_PTR idOrMenu = 0) {
        return CreateWithClass(T::GetWndClassInfo(), parent, rect, title,
                               style ? style : Traits::kStyle, exStyle ? exStyle : Traits::kExStyle,
                               idOrMenu);
    }
};

} // namespace vekhost

// Message maps, in the shape the client's windows use:
//   VEK_BEGIN_MSG_MAP(CMainWindow)
//     VEK_MESSAGE_HANDLER(WM_CREATE, OnCreate)
//     VEK_MESSAGE_HANDLER_IF(m_allRegistered, m_quitOkMessage, OnVEKQuitOk)
//   VEK_END_MSG_MAP()
// with handlers LRESULT OnX(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled).
#define VEK_BEGIN_MSG_MAP(theClass) \
    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult, \
                              DWORD dwMsgMapID = 0) override { \
        (void)hWnd; (void)dwMsgMapID; (void)wParam; (void)lParam; BOOL bHandled = TRUE;
#define VEK_MESSAGE_HANDLER_IF(condition, message, handler) \
        if ((condition) && uMsg == (message)) { \
            bHandled = TRUE; \
            lResult = handler(uMsg, wParam, lParam, bHandled); \
            if (bHandled) return TRUE; \
        }
#define VEK_MESSAGE_HANDLER(message, handler) VEK_MESSAGE_HANDLER_IF(true, message, handler)
#define VEK_END_MSG_MAP() \
        (void)bHandled; return FALSE; \
    }
