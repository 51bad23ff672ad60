/*
 * Declares the drive and device objects and their collections. Each object keeps its values as
 * text in its own PropertyStore and passes only its own interface id to AnswerAs. A collection
 * owns raw pointers to members it creates in its constructor and releases them in its destructor.
 * Split is declared here so that the collection code can break the environment lists.
 */
#pragma once
// The stand-in's drive and device collections. The offered drives come from VEK_MSTSCAX_DRIVES
// ("C:;D:"; default "C:;D:"), the devices from VEK_MSTSCAX_DEVICES ("id|friendly|description;...";
// default one device with a friendly name and one without).

#include "StandInObjects.h"

#include <vector>

namespace standin {

class Drive final : public ObjectBase<IMsRdpDrive> {
public:
    // The drive's only value is its name, kept under "Name".
    explicit Drive(const std::wstring& name) { m_store.Set(L"Name", name); }
    // The drive and its collection share one tag, so their traced lines carry the same tag.
    static const char* Tag() { return "drv"; }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        return AnswerAs(iid, {&IID_IMsRdpDrive}, out);
    }
    STANDIN_IMPLEMENT(VEK_IMsRdpDrive)
    PropertyStore m_store;
};

class DriveCollection final : public ObjectBase<IMsRdpDriveCollection> {
public:
    DriveCollection();
    ~DriveCollection() override;
    static const char* Tag() { return "drv"; }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        return AnswerAs(iid, {&IID_IMsRdpDriveCollection}, out);
    }
    STANDIN_IMPLEMENT(VEK_IMsRdpDriveCollection)
    PropertyStore m_store;

private:
    // Holds one reference per drive, in the order of the environment list; get_DriveByIndex
    // indexes straight into it.
    std::vector<Drive*> m_drives;
};

class Device final : public ObjectBase<IMsRdpDevice> {
public:
    // Fields may be empty; the constructor stores them exactly as they arrive.
    Device(const std::wstring& id, const std::wstring& friendly, const std::wstring& description) {
        m_store.Set(L"DeviceInstanceId", id);
        m_store.Set(L"FriendlyName", friendly);
        m_store.Set(L"DeviceDescription", description);
    }
    static const char* Tag() { return "dev"; }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        return AnswerAs(iid, {&IID_IMsRdpDevice}, out);
    }
    STANDIN_IMPLEMENT(VEK_IMsRdpDevice)
    PropertyStore m_store;
};

class DeviceCollection final : public ObjectBase<IMsRdpDeviceCollection> {
public:
    DeviceCollection();
    ~DeviceCollection() override;
    static const char* Tag() { return "dev"; }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        return AnswerAs(iid, {&IID_IMsRdpDeviceCollection}, out);
    }
    STANDIN_IMPLEMENT(VEK_IMsRdpDeviceCollection)
    PropertyStore m_store;

private:
    // Holds one reference per device, in list order, released by the destructor.
    std::vector<Device*> m_devices;
};

std::vector<std::wstring> Split(const std::wstring& text, wchar_t separator);

} // namespace standin
