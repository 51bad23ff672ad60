/*
 * Gives two window helpers. The first finds the child that follows a given one by enumerating the
 * parent's children with a small state record. The second sets a window's AppUserModel ID through
 * the shell's property store for that window, found by name at run time.
 */
#include "PluginWindowUtils.h"

#include <objbase.h>
#include <propidl.h>
#include <propsys.h>
#include <shlwapi.h>

namespace {

struct NextChildState {
    HWND result;
    HWND after;
    bool found;
};

// Once the match has been seen, the next window visited is taken and FALSE stops the enumeration;
// if after is never visited, the result stays null.
BOOL CALLBACK VisitChild(HWND window, LPARAM param)
{
    NextChildState* state = reinterpret_cast<NextChildState*>(param);
    if (state->found) {
        state->result = window;
        return FALSE;
    }
    if (window == state->after)
        state->found = true;
    return TRUE;
}

// PKEY_AppUserModel_ID: {9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3}, 5.
const PROPERTYKEY kAppUserModelIdKey = {{0x9F4C2855, 0x9F79, 0x4B39, {0xA8, 0xD0, 0xE1, 0xD4, 0x2D, 0xE1, 0xD5, 0xF3}}, 5};
// IID_IPropertyStore: {886D8EEB-8CF2-4446-8D02-CDBA1DBDCF99}.
const IID kPropertyStoreIid = {0x886D8EEB, 0x8CF2, 0x4446, {0x8D, 0x02, 0xCD, 0xBA, 0x1D, 0xBD, 0xCF, 0x99}};

typedef HRESULT(WINAPI* GetPropertyStoreForWindowFn)(HWND, REFIID, void**);

} // namespace

HWND GetNextChildWindow(HWND after, HWND parent)
{
    // found starts true for a null after, so the first window visited is returned.
    NextChildState state = {nullptr, after, after == nullptr};
    EnumChildWindows(parent, &VisitChild, reinterpret_cast<LPARAM>(&state));
    return state.result;
}

void SetWindowAppUserModelID(const wchar_t* id, HWND window)
{
    // Loaded by name at run time, so a shell without the export only leaves the ID unset.
    HMODULE shell = LoadLibraryA("Shell32.dll");
    if (!shell)
        return;
    auto getStore = reinterpret_cast<GetPropertyStoreForWindowFn>(GetProcAddress(shell, "SHGetPropertyStoreForWindow"));
    IPropertyStore* store = nullptr;
    if (getStore && SUCCEEDED(getStore(window, kPropertyStoreIid, reinterpret_cast<void**>(&store))) && store) {
        PROPVARIANT value;
        PropVariantInit(&value);
        wchar_t* copy = nullptr;
        // With a null id or a failed copy, the value stays VT_EMPTY, which clears the property.
        if (id && SUCCEEDED(SHStrDupW(id, &copy))) {
            value.vt = VT_LPWSTR;
            value.pwszVal = copy;
        }
        // Not committed: the window's store takes the value as it is set.
        store->SetValue(kAppUserModelIdKey, value);
        // Frees the copy made by SHStrDupW, since the store was given its own value.
        PropVariantClear(&value);
        store->Release();
    }
    FreeLibrary(shell);
}
