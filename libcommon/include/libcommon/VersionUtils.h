// Windows version and processor architecture tests.
#pragma once

// True on a 64-bit (AMD64) Windows, also when asked from a 32-bit process. Logs the version.
bool IsNative64BitOS();

// True on Windows 7 (6.1) and every later version (6.2, 6.3, 10.0, ...).
bool IsWindows7OrLater();
