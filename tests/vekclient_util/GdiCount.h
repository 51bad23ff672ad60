#pragma once
// The number of GDI objects the process holds. Windows counts them (GetGuiResources); Wine
// answers 0 there, so the count is measured instead: the handle table has a fixed size, and the
// number of bitmaps that still fit in it falls by one for every object held.
#include <vector>
#include <windows.h>

inline long GdiObjectsHeld() {
    const DWORD counted = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
    if (counted != 0)
        return long(counted);
    std::vector<HBITMAP> probes;
    probes.reserve(70000);
    for (;;) {
        HBITMAP h = CreateBitmap(1, 1, 1, 1, nullptr);
        if (!h)
            break;
        probes.push_back(h);
        if (probes.size() > 200000)
            break;
    }
    for (HBITMAP h : probes)
        DeleteObject(h);
    return -long(probes.size());
}
