/*
 * Sends the plug-in's shell calls (notification icons, icon rectangles, taskbar tab activation)
 * through a replaceable TaskbarSeam, by default a RealTaskbar that calls the shell directly.
 * SetTaskbarSeam swaps the atomic pointer and returns the old one. A null argument puts the real
 * one back, so CurrentTaskbarSeam never dereferences null.
 */
#include "TaskbarSeam.h"

#include <libcommon/DebugLog.h>

#include <atomic>
#include <objbase.h>
#include <shobjidl.h>

namespace {

using GetRectFunction = HRESULT(WINAPI*)(const NOTIFYICONIDENTIFIER*, RECT*);

// Shell_NotifyIconGetRect came with Windows 7: looked up on first use so that the plug-in still
// loads on an older shell.
GetRectFunction LookUpGetRect()
{
    // Two threads may both do the lookup on first use; both store the same result. No FreeLibrary
    // follows, so the function pointer stays valid.
    static std::atomic<bool> looked{false};
    static std::atomic<GetRectFunction> function{nullptr};
    if (!looked) {
        HMODULE shell = LoadLibraryW(L"shell32.dll");
        if (shell)
            function = reinterpret_cast<GetRectFunction>(
                reinterpret_cast<void*>(GetProcAddress(shell, "Shell_NotifyIconGetRect")));
        looked = true;
    }
    return function;
}

template <class T>
struct ComRelease {
    T* pointer = nullptr;
    ~ComRelease()
    {
        if (pointer)
            pointer->Release();
    }
};

class RealTaskbar : public TaskbarSeam {
public:
    BOOL NotifyIcon(DWORD message, NOTIFYICONDATAW* data) override { return Shell_NotifyIconW(message, data); }

    HRESULT NotifyIconGetRect(const NOTIFYICONIDENTIFIER* identifier, RECT* rect) override
    {
        GetRectFunction function = LookUpGetRect();
        // On a shell without the export this reports E_FAIL.
        return function ? function(identifier, rect) : E_FAIL;
    }

    HRESULT ActivateTab(HWND window, const std::function<void()>& afterInit) override
    {
        // Each calling thread initialises COM for itself; the call is balanced at once, the
        // apartment stays while the thread has other users of it.
        const HRESULT init = CoInitialize(nullptr);
        HRESULT result;
        {
            // The holders live in this inner scope, so both interfaces are released before
            // CoUninitialize runs.
            ComRelease<ITaskbarList> list;
            ComRelease<ITaskbarList2> list2;
            result = CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_ALL, IID_ITaskbarList,
                                      reinterpret_cast<void**>(&list.pointer));
            if (SUCCEEDED(result))
                result = list.pointer->QueryInterface(IID_ITaskbarList2, reinterpret_cast<void**>(&list2.pointer));
            // HrInit must succeed before ActivateTab is called; afterInit runs between the two.
            if (SUCCEEDED(result))
                result = list2.pointer->HrInit();
            if (SUCCEEDED(result)) {
                if (afterInit)
                    afterInit();
                result = list.pointer->ActivateTab(window);
            }
        }
        if (SUCCEEDED(init))
            CoUninitialize();
        return result;
    }
};

RealTaskbar g_real;
std::atomic<TaskbarSeam*> g_seam{&g_real};

} // namespace

TaskbarSeam& CurrentTaskbarSeam()
{
    return *g_seam.load();
}

TaskbarSeam* SetTaskbarSeam(TaskbarSeam* seam)
{
    return g_seam.exchange(seam ? seam : &g_real);
}
