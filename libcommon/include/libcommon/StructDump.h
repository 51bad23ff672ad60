// Log dumps of Windows structures that arrive from other programs (tray-icon traffic).
#pragma once

#include <windows.h>
#include <shellapi.h>

// "COPYDATASTRUCT:", cbData, dwData, then one "%02x " line per data byte and "\n---\n".
void DumpCopyDataStruct(const COPYDATASTRUCT &data);

// "NOTIFYICONIDENTIFIER (size):" and its cbSize, hWnd, uID and guidItem, then "-eod-".
void DumpNotifyIconIdentifier(const NOTIFYICONIDENTIFIER &identifier);
