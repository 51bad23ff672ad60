#pragma once
// Start-up checks and services of the client's environment.
#include <QString>
#include <QStringList>
#include <windows.h>

// Digits formatted and read back must give the same text; otherwise the settings (decimal texts)
// cannot be trusted. Shows "Locale check failed." in a critical box and answers false.
bool checkLocale();
// Removes the window's taskbar button (ITaskbarList2::DeleteTab).
bool removeTaskbarButton(HWND window);
// The add-in names of the Microsoft client's profile, after those of its "Default" profile.
bool readClientAddins(const QString& profile, QStringList& list);
