/*
 * Provides the dialog's default list source, which is bound to the process's control library, and
 * the refill that reads both lists from one library.
 */
#include "dialogs/resources/ResourceListSource.h"

#include "app/control/DriveList.h"
#include "app/control/RdpControlLibrary.h"

ResourceListSource::~ResourceListSource() = default;

ResourceListSource& ResourceListSource::controlSource() {
    // A function-local static, made on the first call and shared by every later caller.
    static ControlResourceListSource source(RdpControlLibrary::processLibrary());
    return source;
}

void ControlResourceListSource::refresh(DriveList& drives, DeviceList& devices) {
    drives.refresh(m_library);
    devices.refresh(m_library);
}
