#include "StandInCollections.h"
#include "StandInSettings.h"

namespace standin {

// Matches only when the whole name equals a listed name, with case counted: "ClearTextPassword" is
// a secret, but "cleartextpassword" and "Password" are not.
bool IsSecret(const wchar_t* name) {
    static const wchar_t* const kSecrets[] = {L"ClearTextPassword", L"PortablePassword", L"BinaryPassword",
                                              L"GatewayPassword", L"GatewayEncryptedOtpCookie",
                                              L"GatewayEncryptedAuthCookie"};
    for (const wchar_t* secret : kSecrets)
        if (wcscmp(secret, name) == 0) return true;
    return false;
}

// Keeps empty fields. "C:;;D:" gives "C:", "", "D:". An empty text gives one empty string. Because
// the loop also runs when start equals the size, "C:;" ends with an empty piece and then stops
// once start passes the size.
std::vector<std::wstring> Split(const std::wstring& text, wchar_t separator) {
    std::vector<std::wstring> parts;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(separator, start);
        if (end == std::wstring::npos) end = text.size();
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// ---- Remote program and shell ----
HRESULT RemoteProgram::ServerStartProgram(BSTR executablePath, BSTR filePath, BSTR workingDirectory,
                                          VARIANT_BOOL expandWorkingDirectory, BSTR arguments,
                                          VARIANT_BOOL expandArguments) {
    // The six arguments are joined with "|" into the traced text, in the same order as the
    // parameters.
    return Trace("call", Tag(), L"ServerStartProgram",
                 L"ServerStartProgram " + ToText(executablePath) + L"|" + ToText(filePath) + L"|" +
                     ToText(workingDirectory) + L"|" + ToText(expandWorkingDirectory) + L"|" +
                     ToText(arguments) + L"|" + ToText(expandArguments));
}

HRESULT ClientShell::Launch() { return Trace("call", Tag(), L"Launch", L"Launch"); }
HRESULT ClientShell::SetRdpProperty(BSTR property, VARIANT) {
    return Trace("call", Tag(), L"SetRdpProperty", L"SetRdpProperty " + ToText(property));
}
HRESULT ClientShell::GetRdpProperty(BSTR property, VARIANT* value) {
    // The caller always gets an empty VARIANT back, whatever Trace returns, because the property
    // is never looked up.
    if (value) VariantInit(value);
    return Trace("call", Tag(), L"GetRdpProperty", L"GetRdpProperty " + ToText(property));
}
HRESULT ClientShell::ShowTrustedSitesManagementDialog() {
    return Trace("call", Tag(), L"ShowTrustedSitesManagementDialog", L"ShowTrustedSitesManagementDialog");
}

// ---- Drives ----
DriveCollection::DriveCollection() {
    // An unset or empty variable falls back to the two default drives.
    std::wstring list = Env(L"VEK_MSTSCAX_DRIVES");
    if (list.empty()) list = L"C:;D:";
    // Empty names, such as those from ";;" or a trailing ";", are dropped before any Drive is
    // created.
    for (const std::wstring& name : Split(list, L';'))
        if (!name.empty()) m_drives.push_back(new Drive(name));
    // The count is stored as text and reflects the drives actually kept after empty names were
    // dropped.
    m_store.Set(L"DriveCount", std::to_wstring(m_drives.size()));
}

// Releases each drive the constructor created; callers that took their own references keep those
// drives alive.
DriveCollection::~DriveCollection() {
    for (Drive* drive : m_drives) drive->Release();
}

HRESULT DriveCollection::RescanDrives(VARIANT_BOOL dynamicRedirection) {
    return Trace("call", Tag(), L"RescanDrives", L"RescanDrives " + ToText(dynamicRedirection));
}

// The out pointer is cleared first so that every failure leaves it null. A failing Trace result
// wins over the range check. With two drives, index 2 returns E_INVALIDARG. On success the AddRef
// gives the caller its own reference.
HRESULT DriveCollection::get_DriveByIndex(ULONG index, IMsRdpDrive** drive) {
    if (!drive) return E_POINTER;
    *drive = nullptr;
    HRESULT hr = Trace("call", Tag(), L"get_DriveByIndex", L"DriveByIndex " + std::to_wstring(index));
    if (FAILED(hr)) return hr;
    if (index >= m_drives.size()) return E_INVALIDARG;
    *drive = m_drives[index];
    (*drive)->AddRef();
    return S_OK;
}

// ---- Devices ----
DeviceCollection::DeviceCollection() {
    std::wstring list = Env(L"VEK_MSTSCAX_DEVICES");
    // Each record holds three "|"-separated fields: instance id, friendly name and description. An
    // empty middle field gives a device without a friendly name.
    if (list.empty()) list = L"USB\\VID_1|Stand-in camera|Camera device;USB\\VID_2||Unnamed scanner";
    for (const std::wstring& record : Split(list, L';')) {
        if (record.empty()) continue;
        std::vector<std::wstring> f = Split(record, L'|');
        // Pads short records and cuts long ones. "ID|Name" gets an empty description, and in
        // "a|b|c|d" the "d" is dropped.
        f.resize(3);
        m_devices.push_back(new Device(f[0], f[1], f[2]));
    }
    // Counts every non-empty record, because after resize(3) no record can fail to make a device.
    m_store.Set(L"DeviceCount", std::to_wstring(m_devices.size()));
}

DeviceCollection::~DeviceCollection() {
    for (Device* device : m_devices) device->Release();
}

HRESULT DeviceCollection::RescanDevices(VARIANT_BOOL dynamicRedirection) {
    return Trace("call", Tag(), L"RescanDevices", L"RescanDevices " + ToText(dynamicRedirection));
}

HRESULT DeviceCollection::get_DeviceByIndex(ULONG index, IMsRdpDevice** device) {
    if (!device) return E_POINTER;
    *device = nullptr;
    HRESULT hr = Trace("call", Tag(), L"get_DeviceByIndex", L"DeviceByIndex " + std::to_wstring(index));
    if (FAILED(hr)) return hr;
    if (index >= m_devices.size()) return E_INVALIDARG;
    *device = m_devices[index];
    (*device)->AddRef();
    return S_OK;
}

// Searches in list order and returns the first device whose stored id is exactly equal, so with
// duplicate ids the later devices are never returned. No match gives E_INVALIDARG with a null
// result.
HRESULT DeviceCollection::get_DeviceById(BSTR instanceId, IMsRdpDevice** device) {
    if (!device) return E_POINTER;
    *device = nullptr;
    HRESULT hr = Trace("call", Tag(), L"get_DeviceById", L"DeviceById " + ToText(instanceId));
    if (FAILED(hr)) return hr;
    for (Device* candidate : m_devices) {
        if (candidate->m_store.Text(L"DeviceInstanceId") == ToText(instanceId)) {
            *device = candidate;
            candidate->AddRef();
            return S_OK;
        }
    }
    return E_INVALIDARG;
}

} // namespace standin
