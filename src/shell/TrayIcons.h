#pragma once
// The notification-area commands of the session's programs as they reach the tray window:
// Shell_NotifyIcon (WM_COPYDATA, dwData 1) and Shell_NotifyIconGetRect (dwData 3).
//
// Shell_NotifyIcon blocks in SendMessage until the tray window answers, so the answer is the
// program's result: 1 when the client showed the change, 0 for everything else (a refused or
// malformed block, a client that refused, a dead taskbar, no answer in time). The calling
// program is another process; an error code set here would never reach it.

#include "NotifyIconData.h"

#include <libcommon/NotifyIconImage.h>

#include <windows.h>

// True when the block is a notification-area command (dwData 1 or 3); answer is then the tray
// window's answer. Task thread.
bool OnTrayCopyData(WPARAM sender, const COPYDATASTRUCT* copyData, LRESULT* answer);

// The record the client receives for a command (tips, balloon texts and 16 x 16 icon images
// included, adjustments applied).
NotifyIconImage FillNotifyIconData(const NotifyIconDataView& data);
