#pragma once
// Windows' GUID to and from the channel's WireGuid (WireGuid.h keeps off windows.h), field by field.

#include <libcommon/WireGuid.h>

#include <cstring>
#include <windows.h>

inline WireGuid ToWireGuid(const GUID& guid)
{
    WireGuid wire;
    wire.data1 = guid.Data1;
    wire.data2 = guid.Data2;
    wire.data3 = guid.Data3;
    memcpy(wire.data4, guid.Data4, sizeof wire.data4);
    return wire;
}

inline GUID ToGuid(const WireGuid& wire)
{
    GUID guid;
    guid.Data1 = wire.data1;
    guid.Data2 = wire.data2;
    guid.Data3 = wire.data3;
    memcpy(guid.Data4, wire.data4, sizeof guid.Data4);
    return guid;
}
