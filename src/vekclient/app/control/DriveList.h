#pragma once
// The drives and the Plug and Play devices the control offers for redirection, read through the
// non-scriptable interface's collections. Plain value classes, owned by the dialog that shows them.

#include <QString>
#include <QVector>

class RdpControlLibrary;

class DriveList {
public:
    // Clears the list and fills it from the control; stays empty without a non-scriptable interface.
    void refresh(const RdpControlLibrary& library);
    // The n-th drive name; "" when n is out of range.
    QString name(int n) const;
    int count() const { return m_names.size(); }

private:
    QVector<QString> m_names;
};

class DeviceList {
public:
    struct Device {
        QString instanceId;
        QString friendlyName;
        QString description;
    };

    void refresh(const RdpControlLibrary& library);
    // Out of range: "".
    QString instanceId(int n) const;
    // The friendly name, or the description when the friendly name is empty.
    QString displayName(int n) const;
    int count() const { return m_devices.size(); }

private:
    QVector<Device> m_devices;
};
