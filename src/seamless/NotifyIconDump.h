// The log dump of a NOTIFYICONDATAW built for the local notification area.
#pragma once

#include <windows.h>

void DumpNotifyIconData(const NOTIFYICONDATAW& data);
