/*
 * Reads the drives and devices that the RDP control offers for redirection into lists of text,
 * through the control's non-scriptable interface taken from RdpControlLibrary. Each refresh clears
 * its list first and then fills it from the control's collection, skipping any entry the control
 * fails to hand out. The accessors take a position in that list and return an empty text when it
 * is out of range.
 */
#include "app/control/DriveList.h"

#include "app/com/BStr.h"
#include "app/com/ComPtr.h"
#include "app/control/RdpControlLibrary.h"

using vekhost::BStr;
using vekhost::ComPtr;

namespace {

QString textOf(const BStr& text) {
    return QString::fromStdWString(text.Text());
}

} // namespace

// The list is cleared first, so a failure at any step leaves it empty rather than stale. A drive
// whose lookup or name fails is skipped, so a position here can differ from the control's index.
void DriveList::refresh(const RdpControlLibrary& library) {
    m_names.clear();
    IMsRdpClientNonScriptable5* nonScriptable = library.nonScriptable();
    if (!nonScriptable) return;
    ComPtr<IMsRdpDriveCollection> drives;
    if (FAILED(nonScriptable->get_DriveCollection(drives.Put())) || !drives) return;
    ULONG count = 0;
    if (FAILED(drives->get_DriveCount(&count))) return;
    for (ULONG i = 0; i < count; ++i) {
        ComPtr<IMsRdpDrive> drive;
        if (FAILED(drives->get_DriveByIndex(i, drive.Put())) || !drive) continue;
        BStr name;
        if (FAILED(drive->get_Name(name.Out()))) continue;
        m_names.append(textOf(name));
    }
}

QString DriveList::name(int n) const {
    return n >= 0 && n < m_names.size() ? m_names[n] : QString();
}

void DeviceList::refresh(const RdpControlLibrary& library) {
    m_devices.clear();
    IMsRdpClientNonScriptable5* nonScriptable = library.nonScriptable();
    if (!nonScriptable) return;
    ComPtr<IMsRdpDeviceCollection> devices;
    if (FAILED(nonScriptable->get_DeviceCollection(devices.Put())) || !devices) return;
    ULONG count = 0;
    if (FAILED(devices->get_DeviceCount(&count))) return;
    for (ULONG i = 0; i < count; ++i) {
        ComPtr<IMsRdpDevice> device;
        if (FAILED(devices->get_DeviceByIndex(i, device.Put())) || !device) continue;
        Device record;
        BStr text;
        // A text the control does not give stays empty.
        if (SUCCEEDED(device->get_DeviceInstanceId(text.Out()))) record.instanceId = textOf(text);
        // Reusing one BStr is fine: Out() frees the previous text before each call.
        if (SUCCEEDED(device->get_FriendlyName(text.Out()))) record.friendlyName = textOf(text);
        if (SUCCEEDED(device->get_DeviceDescription(text.Out()))) record.description = textOf(text);
        m_devices.append(record);
    }
}

QString DeviceList::instanceId(int n) const {
    return n >= 0 && n < m_devices.size() ? m_devices[n].instanceId : QString();
}

QString DeviceList::displayName(int n) const {
    if (n < 0 || n >= m_devices.size()) return QString();
    const Device& d = m_devices[n];
    // For example, a device with no friendly name shows its description instead.
    return d.friendlyName.isEmpty() ? d.description : d.friendlyName;
}
