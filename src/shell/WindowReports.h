#pragma once
// Window announcements to the client (PKT_WINDOW_NEW, PKT_WINDOW_TITLE, PKT_WINDOW_ICON,
// PKT_WINDOW_CLOSE) and the list of announced windows.
//
// Not yet: the announcements; ReportAllWindows only logs.

// Announces every captured (and, unless after a reconnection, every visible uncaptured) window;
// run by the PKT_HELLO reply on the read thread.
void ReportAllWindows();
