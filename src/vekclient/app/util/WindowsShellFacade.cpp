/*
 * Implements the shell façade with shell COM objects: application identifiers for the process and
 * for windows, recent-document entries, a destination list built in steps, and default file
 * associations. Entry points looked up through SystemLibrary give kMissingEntryPoint when they are
 * absent, instead of the program failing to load. beginList stores the created list in list_;
 * appendKnownCategory, addUserTasks and commitList work on it and return E_UNEXPECTED when no list
 * was begun. shellFacade hands out the façade set by setShellFacade, or else a process-wide
 * WindowsShellFacade.
 */
#include "app/util/WindowsShellFacade.h"

#include <objectarray.h>
#include <propsys.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <string>

#include "app/util/SystemLibrary.h"

namespace {

// Class and interface identifiers passed to CoCreateInstance and QueryInterface below.
const CLSID kClsidApplicationDestinations = {
    0x86C14003, 0x4D6B, 0x4EF3, {0xA7, 0xB4, 0x05, 0x06, 0x66, 0x3B, 0x2E, 0x68}};
const CLSID kClsidDestinationList = {
    0x77F10CF0, 0x3DB5, 0x4966, {0xB5, 0x20, 0xB7, 0xC5, 0x4F, 0xD3, 0x5E, 0xD6}};
const CLSID kClsidObjectCollection = {
    0x2D3468C1, 0x36A7, 0x43B6, {0xAC, 0x24, 0xD3, 0xF0, 0x2F, 0xD9, 0x60, 0x7A}};
const CLSID kClsidShellLink = {
    0x00021401, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const CLSID kClsidAssociationRegistration = {
    0x591209C7, 0x767B, 0x42B2, {0x9F, 0xBA, 0x44, 0xEE, 0x46, 0x15, 0xF2, 0xC7}};
const IID kIidObjectArray = {
    0x92CA9DCD, 0x5622, 0x4BBA, {0xA8, 0x05, 0x5E, 0x9F, 0x54, 0x1B, 0xD8, 0xC9}};

// Property keys set on shell links and windows through their property stores.
const PROPERTYKEY kTitle = {
    {0xF29F85E0, 0x4FF9, 0x1068, {0xAB, 0x91, 0x08, 0x00, 0x2B, 0x27, 0xB3, 0xD9}}, 2};
const PROPERTYKEY kAppUserModelId = {
    {0x9F4C2855, 0x9F79, 0x4B39, {0xA8, 0xD0, 0xE1, 0xD4, 0x2D, 0xE1, 0xD5, 0xF3}}, 5};
const PROPERTYKEY kIsDestListSeparator = {
    {0x9F4C2855, 0x9F79, 0x4B39, {0xA8, 0xD0, 0xE1, 0xD4, 0x2D, 0xE1, 0xD5, 0xF3}}, 6};

// Returned wherever SystemLibrary gives null, so a caller sees one ordinary failure code.
const HRESULT kMissingEntryPoint = HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);

std::wstring wide(const QString& text) { return text.toStdWString(); }

// A PROPVARIANT that frees what it holds.
struct PropValue {
    PROPVARIANT v;
    PropValue() { PropVariantInit(&v); }
    ~PropValue() { PropVariantClear(&v); }
    PropValue(const PropValue&) = delete;
    PropValue& operator=(const PropValue&) = delete;

    static HRESULT text(const QString& s, PropValue& out) {
        const std::wstring w = wide(s);
        // The copy includes the terminator: "abc" needs (3 + 1) * sizeof(wchar_t) bytes. It is
        // allocated with CoTaskMemAlloc because PropVariantClear in the destructor frees a
        // VT_LPWSTR that way.
        const size_t bytes = (w.size() + 1) * sizeof(wchar_t);
        auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc(bytes));
        if (!copy)
            return E_OUTOFMEMORY;
        memcpy(copy, w.c_str(), bytes);
        out.v.vt = VT_LPWSTR;
        out.v.pwszVal = copy;
        return S_OK;
    }
};

HRESULT setAndCommit(IPropertyStore* store, const PROPERTYKEY& key, const PropValue& value) {
    HRESULT hr = store->SetValue(key, value.v);
    // Commit runs only after a successful SetValue; the caller sees the first failure.
    return SUCCEEDED(hr) ? store->Commit() : hr;
}

HRESULT fillShellLink(const ShellLink& record, ComRef<IShellLinkW>& link) {
    // Each step returns its first failure; link holds the object even when a later step fails, and
    // the callers release it.
    HRESULT hr = CoCreateInstance(kClsidShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                  __uuidof(IShellLinkW), link.putVoid());
    if (FAILED(hr))
        return hr;
    ComRef<IPropertyStore> store;
    hr = link->QueryInterface(__uuidof(IPropertyStore), store.putVoid());
    if (FAILED(hr))
        return hr;
    // A separator carries only its marker property; path, arguments and title are not set.
    if (record.isSeparator()) {
        PropValue separator;
        separator.v.vt = VT_BOOL;
        separator.v.boolVal = VARIANT_TRUE;
        return setAndCommit(store.get(), kIsDestListSeparator, separator);
    }
    // Null fields are left unset, but an empty non-null string is passed on. The setters' results
    // are not checked: only creation, the property store and the title's commit decide the result.
    if (!record.path.isNull())
        link->SetPath(wide(record.path).c_str());
    if (!record.description.isNull())
        link->SetDescription(wide(record.description).c_str());
    // The icon is set only when there is both a location and an index of zero or more.
    if (!record.iconLocation.isNull() && record.iconIndex >= 0)
        link->SetIconLocation(wide(record.iconLocation).c_str(), record.iconIndex);
    if (!record.arguments.isNull())
        link->SetArguments(wide(record.arguments).c_str());
    if (record.hotKey != 0)
        link->SetHotkey(record.hotKey);
    if (!record.workingDirectory.isNull())
        link->SetWorkingDirectory(wide(record.workingDirectory).c_str());
    if (record.showCommand != -1)
        link->SetShowCmd(record.showCommand);
    if (!record.relativePath.isNull())
        link->SetRelativePath(wide(record.relativePath).c_str(), 0);
    PropValue title;
    hr = PropValue::text(record.title, title);
    return SUCCEEDED(hr) ? setAndCommit(store.get(), kTitle, title) : hr;
}

} // namespace

HRESULT buildShellLink(const ShellLink& record, IShellLinkW** out) {
    *out = nullptr;
    // *out stays null unless every step succeeded; on failure the half-filled link is released by
    // the ComRef.
    ComRef<IShellLinkW> link;
    const HRESULT hr = fillShellLink(record, link);
    if (SUCCEEDED(hr))
        *out = link.detach();
    return hr;
}

WindowsShellFacade::WindowsShellFacade() = default;
WindowsShellFacade::~WindowsShellFacade() = default;

HRESULT WindowsShellFacade::setProcessAppId(const QString& appId) {
    using Fn = HRESULT(WINAPI*)(PCWSTR);
    auto fn = SystemLibrary::shell32().function<Fn>("SetCurrentProcessExplicitAppUserModelID");
    return fn ? fn(wide(appId).c_str()) : kMissingEntryPoint;
}

HRESULT WindowsShellFacade::setWindowAppId(HWND window, const QString& appId) {
    using Fn = HRESULT(WINAPI*)(HWND, REFIID, void**);
    auto fn = SystemLibrary::shell32().function<Fn>("SHGetPropertyStoreForWindow");
    if (!fn)
        return kMissingEntryPoint;
    ComRef<IPropertyStore> store;
    HRESULT hr = fn(window, __uuidof(IPropertyStore), store.putVoid());
    if (FAILED(hr))
        return hr;
    PropValue value; // VT_EMPTY removes the window's own identifier
    if (!appId.isEmpty() && FAILED(hr = PropValue::text(appId, value)))
        return hr;
    return setAndCommit(store.get(), kAppUserModelId, value);
}

HRESULT WindowsShellFacade::clearRecent(const QString& appId) {
    ComRef<IApplicationDestinations> destinations;
    HRESULT hr = CoCreateInstance(kClsidApplicationDestinations, nullptr, CLSCTX_INPROC_SERVER,
                                  __uuidof(IApplicationDestinations), destinations.putVoid());
    if (FAILED(hr))
        return hr;
    // The identifier selects whose destinations RemoveAllDestinations clears, so it must be set
    // first.
    hr = destinations->SetAppID(wide(appId).c_str());
    return SUCCEEDED(hr) ? destinations->RemoveAllDestinations() : hr;
}

HRESULT WindowsShellFacade::addRecentFile(const QString& path, const QString& appId) {
    using Fn = HRESULT(WINAPI*)(PCWSTR, IBindCtx*, REFIID, void**);
    auto fn = SystemLibrary::shell32().function<Fn>("SHCreateItemFromParsingName");
    if (!fn)
        return kMissingEntryPoint;
    ComRef<IShellItem> item;
    // Slashes are turned into backslashes so that the parsing name is in the system's backslash
    // form.
    const std::wstring native = wide(QString(path).replace(QLatin1Char('/'), QLatin1Char('\\')));
    HRESULT hr = fn(native.c_str(), nullptr, __uuidof(IShellItem), item.putVoid());
    if (FAILED(hr))
        return hr;
    const std::wstring id = wide(appId);
    SHARDAPPIDINFO info = {item.get(), id.c_str()};
    // SHAddToRecentDocs gives no result, so S_OK only means the item was made. id must outlive the
    // call, because info points into it.
    SHAddToRecentDocs(SHARD_APPIDINFO, &info);
    return S_OK;
}

HRESULT WindowsShellFacade::addRecentLink(const ShellLink& link, const QString& appId) {
    ComRef<IShellLinkW> shellLink;
    HRESULT hr = fillShellLink(link, shellLink);
    if (FAILED(hr))
        return hr;
    const std::wstring id = wide(appId);
    SHARDAPPIDINFOLINK info = {shellLink.get(), id.c_str()};
    SHAddToRecentDocs(SHARD_APPIDINFOLINK, &info);
    return S_OK;
}

HRESULT WindowsShellFacade::beginList(const QString& appId) {
    // Any earlier list is dropped first, so a failed begin leaves no list and the list calls that
    // follow return E_UNEXPECTED.
    list_.reset();
    ComRef<ICustomDestinationList> list;
    HRESULT hr = CoCreateInstance(kClsidDestinationList, nullptr, CLSCTX_INPROC_SERVER,
                                  __uuidof(ICustomDestinationList), list.putVoid());
    if (FAILED(hr))
        return hr;
    if (FAILED(hr = list->SetAppID(wide(appId).c_str())))
        return hr;
    UINT minSlots = 0;
    ComRef<IUnknown> removed; // the items the user removed; not read
    if (FAILED(hr = list->BeginList(&minSlots, kIidObjectArray, removed.putVoid())))
        return hr;
    // list_ is set only after BeginList has succeeded.
    list_ = std::move(list);
    return S_OK;
}

HRESULT WindowsShellFacade::appendKnownCategory(int category) {
    if (!list_)
        return E_UNEXPECTED;
    // category is passed on unchecked as a KNOWNDESTCATEGORY.
    return list_->AppendKnownCategory(KNOWNDESTCATEGORY(category));
}

HRESULT WindowsShellFacade::addUserTasks(const QList<ShellLink>& tasks) {
    if (!list_)
        return E_UNEXPECTED;
    ComRef<IObjectCollection> collection;
    HRESULT hr = CoCreateInstance(kClsidObjectCollection, nullptr, CLSCTX_INPROC_SERVER,
                                  __uuidof(IObjectCollection), collection.putVoid());
    if (FAILED(hr))
        return hr;
    // The first task that cannot be built or added ends the call, and nothing reaches the list; an
    // empty task list adds an empty array.
    for (const ShellLink& task : tasks) {
        ComRef<IShellLinkW> link;
        if (FAILED(hr = fillShellLink(task, link)))
            return hr;
        if (FAILED(hr = collection->AddObject(link.get())))
            return hr;
    }
    ComRef<IObjectArray> array;
    if (FAILED(hr = collection->QueryInterface(kIidObjectArray, array.putVoid())))
        return hr;
    // AddUserTasks takes the collection through its object-array interface.
    return list_->AddUserTasks(array.get());
}

HRESULT WindowsShellFacade::commitList() {
    if (!list_)
        return E_UNEXPECTED;
    // CommitList publishes what was built since beginList; list_ is still held afterwards.
    return list_->CommitList();
}

HRESULT WindowsShellFacade::queryAppIsDefault(const QString& extension,
                                              const QString& registrationName, bool& isDefault) {
    // isDefault stays false whenever creation or the query fails.
    isDefault = false;
    ComRef<IApplicationAssociationRegistration> registration;
    HRESULT hr = CoCreateInstance(kClsidAssociationRegistration, nullptr, CLSCTX_INPROC_SERVER,
                                  __uuidof(IApplicationAssociationRegistration),
                                  registration.putVoid());
    if (FAILED(hr))
        return hr;
    BOOL answer = FALSE;
    hr = registration->QueryAppIsDefault(wide(extension).c_str(), AT_FILEEXTENSION, AL_EFFECTIVE,
                                         wide(registrationName).c_str(), &answer);
    isDefault = SUCCEEDED(hr) && answer;
    return hr;
}

HRESULT WindowsShellFacade::setAppAsDefault(const QString& registrationName,
                                            const QString& extension) {
    ComRef<IApplicationAssociationRegistration> registration;
    HRESULT hr = CoCreateInstance(kClsidAssociationRegistration, nullptr, CLSCTX_INPROC_SERVER,
                                  __uuidof(IApplicationAssociationRegistration),
                                  registration.putVoid());
    if (FAILED(hr))
        return hr;
    return registration->SetAppAsDefault(wide(registrationName).c_str(), wide(extension).c_str(),
                                         AT_FILEEXTENSION);
}

namespace {
// Not owned: setShellFacade only stores the pointer, and a null pointer brings back the Windows
// façade.
ShellFacade* g_facade = nullptr;
}

void setShellFacade(ShellFacade* facade) { g_facade = facade; }

ShellFacade& shellFacade() {
    if (g_facade)
        return *g_facade;
    // Never destroyed: its destination list must not be released after COM has ended.
    static WindowsShellFacade* facade = new WindowsShellFacade;
    return *facade;
}
