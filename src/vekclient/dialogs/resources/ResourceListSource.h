#pragma once
// Where the local-resources dialog gets the drives and devices it offers: normally the RDP control
// of this process (its drive and device collections). Tests give the dialog another source, e.g.
// the stand-in control loaded into a library object of their own.

class DeviceList;
class DriveList;
class RdpControlLibrary;

class ResourceListSource {
public:
    virtual ~ResourceListSource();
    // Refills both lists; a source that has nothing leaves them empty.
    virtual void refresh(DriveList& drives, DeviceList& devices) = 0;

    // The process's control (RdpControlLibrary::processLibrary()).
    static ResourceListSource& controlSource();
};

// The lists as one control library object offers them.
class ControlResourceListSource final : public ResourceListSource {
public:
    explicit ControlResourceListSource(const RdpControlLibrary& library) : m_library(library) {}
    void refresh(DriveList& drives, DeviceList& devices) override;

private:
    const RdpControlLibrary& m_library;
};
