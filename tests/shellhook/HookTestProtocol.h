#pragma once
// What the window helper process and the hook tests say to each other through the notify window.

#include <windows.h>

// Posted by the helper to the notify window after each step: wParam the step number, lParam the
// window the step acted on. Hook posts of a step arrive before its marker (one thread posts both).
constexpr UINT kMarkStep = WM_APP + 1;
// "activate": wParam and lParam are the helper's two windows.
constexpr UINT kMarkWindows = WM_APP + 2;
// "activate": a key message reached the first window (wParam, lParam as received).
constexpr UINT kMarkKeyDown = WM_APP + 3;
constexpr UINT kMarkKeyUp = WM_APP + 4;

// Helper exit codes.
constexpr int kHelperHooked = 0;      // the hook library was mapped into the helper
constexpr int kHelperNotHooked = 3;   // it was not
constexpr int kHelperBadUsage = 10;
constexpr int kHelperNoWindow = 11;

// The made-up creation parameters of the "synthcreate" scenario's WM_CREATE.
constexpr int kSynthX = 11, kSynthY = 22, kSynthCx = 333, kSynthCy = 444;
constexpr LONG kSynthStyle = 0x00CF0000;  // WS_OVERLAPPEDWINDOW
constexpr DWORD kSynthExStyle = 0x00000100; // WS_EX_WINDOWEDGE
constexpr UINT_PTR kSynthMenu = 0x4711;
