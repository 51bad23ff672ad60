/*
 * Builds the text the end-to-end tests read about windows and writes it whole. WindowDumpText
 * enumerates top-level windows through CollectWindow, which asks label once per process and keeps
 * only windows whose label is not empty. It then writes the session window's region line and one
 * line per kept window, built from RegionText and IconText. WriteFileWhole publishes such text by
 * writing a temporary file and renaming it. PostTrayClicks posts taskbar-style tray messages
 * parsed from a text argument.
 */
#include "WindowDump.h"

#include "TestbedText.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

namespace testbed {

std::string RegionText(HWND window)
{
    // An empty region for GetWindowRgn to copy into; it is deleted on every path before returning.
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    const int type = GetWindowRgn(window, region);
    std::string text = "type=" + std::to_string(type);
    std::vector<uint8_t> bytes;
    if (type != ERROR) {
        // A null buffer asks for the size needed; the second call must return that same size
        // before the rectangles are read.
        const DWORD size = GetRegionData(region, 0, nullptr);
        bytes.resize(size);
        if (size && GetRegionData(region, size, reinterpret_cast<RGNDATA*>(bytes.data())) == size) {
            const RGNDATA* data = reinterpret_cast<const RGNDATA*>(bytes.data());
            const RECT* rects = reinterpret_cast<const RECT*>(data->Buffer);
            text += " rects=" + std::to_string(data->rdh.nCount);
            for (DWORD i = 0; i < data->rdh.nCount; ++i) {
                char item[64];
                snprintf(item, sizeof(item), " %ld,%ld,%ld,%ld", rects[i].left, rects[i].top, rects[i].right,
                         rects[i].bottom);
                text += item;
            }
        }
    } else {
        text += " rects=0";
    }
    DeleteObject(region);
    return text;
}

std::string IconText(HICON icon)
{
    if (!icon)
        return "none";
    ICONINFO info = {};
    if (!GetIconInfo(icon, &info))
        return "bad";
    std::string text = "bad";
    // A monochrome icon has no colour bitmap: its mask holds the AND half above the XOR half, so a
    // 32x64 mask gives a 32x32 icon.
    HBITMAP colour = info.hbmColor ? info.hbmColor : info.hbmMask;
    BITMAP bitmap = {};
    if (GetObjectW(colour, sizeof(bitmap), &bitmap)) {
        const int w = bitmap.bmWidth, h = info.hbmColor ? bitmap.bmHeight : bitmap.bmHeight / 2;
        BITMAPINFO bi = {};
        bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
        bi.bmiHeader.biWidth = w;
        bi.bmiHeader.biHeight = -h; // top row first
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        bi.bmiHeader.biCompression = BI_RGB;
        std::vector<uint32_t> pixels(static_cast<size_t>(w) * (info.hbmColor ? h : 2 * h));
        HDC dc = GetDC(nullptr);
        if (w > 0 && h > 0 && GetDIBits(dc, colour, 0, h, pixels.data(), &bi, DIB_RGB_COLORS)) {
            // The centre of a 32x32 icon is index 16*32+16 = 528. A 32-bit BI_RGB pixel read as a
            // little-endian word is 0xAARRGGBB, so the mask keeps RRGGBB.
            const uint32_t centre = pixels[static_cast<size_t>(h / 2) * w + w / 2] & 0xFFFFFF;
            char item[64];
            snprintf(item, sizeof(item), "%dx%d:%06x", w, h, centre);
            text = item;
        }
        ReleaseDC(nullptr, dc);
    }
    // GetIconInfo creates bitmaps the caller owns, so both are deleted.
    if (info.hbmColor)
        DeleteObject(info.hbmColor);
    if (info.hbmMask)
        DeleteObject(info.hbmMask);
    return text;
}

std::string RegionStateText(HWND window)
{
    return std::string("visible=") + (IsWindowVisible(window) ? "1 " : "0 ") + RegionText(window);
}

void PostTrayClicks(HWND window, const std::string& arguments,
                    const std::function<void(unsigned long, unsigned long, bool)>& report)
{
    // Registered once per process, on the first call.
    static const UINT systray = RegisterWindowMessageW(L"SYSTRAYMESSAGE");
    const char* p = arguments.c_str();
    char* end = nullptr;
    // Base 0 accepts hex. For "7 0x201 0x202", key is 7 and 0x201, then 0x202, are posted; parsing
    // stops at the first text that is not a number.
    const unsigned long key = strtoul(p, &end, 0);
    for (p = end; *p;) {
        const unsigned long mouse = strtoul(p, &end, 0);
        if (end == p)
            break;
        p = end;
        // With a null window nothing is posted and the report says false.
        report(key, mouse, window && PostMessageW(window, systray, key, static_cast<LPARAM>(mouse)));
    }
}

std::string ProcessName(DWORD pid)
{
    std::string name = "?";
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process) {
        wchar_t path[MAX_PATH];
        DWORD size = MAX_PATH;
        // On success size holds the characters written, without the terminator.
        if (QueryFullProcessImageNameW(process, 0, path, &size)) {
            std::wstring full(path, size);
            const size_t slash = full.find_last_of(L"\\/");
            name = Narrow(slash == std::wstring::npos ? full : full.substr(slash + 1));
        }
        CloseHandle(process);
    }
    return name;
}

namespace {

struct DumpCollect {
    // Refers to the caller's function; a DumpCollect lives only for one WindowDumpText call.
    const std::function<std::string(DWORD, const std::string&)>& label;
    // Caches each process's label, empty ones included, so label runs once per process.
    std::map<DWORD, std::string> labels;
    std::vector<std::pair<HWND, DWORD>> windows;
};

// A named callback: the 32-bit tree needs a __stdcall function, which no lambda converts to.
BOOL CALLBACK CollectWindow(HWND window, LPARAM context)
{
    auto* c = reinterpret_cast<DumpCollect*>(context);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    auto known = c->labels.find(pid);
    if (known == c->labels.end())
        known = c->labels.emplace(pid, c->label(pid, ProcessName(pid))).first;
    if (!known->second.empty())
        c->windows.emplace_back(window, pid);
    return TRUE;
}

} // namespace

std::string WindowDumpText(HWND session, const std::function<std::string(DWORD, const std::string&)>& label,
                           size_t* windows)
{
    DumpCollect collect{label, {}, {}};
    EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&collect));

    std::string text = std::string("region visible=") + (session && IsWindowVisible(session) ? "1 " : "0 ") +
                       (session ? RegionText(session) : std::string("type=0 rects=0")) + "\n";
    for (const auto& entry : collect.windows) {
        const HWND window = entry.first;
        wchar_t className[256] = {}, title[512] = {};
        GetClassNameW(window, className, 256);
        // Another process's window may hang: never wait for it long.
        DWORD_PTR length = 0;
        // A failed or hung request leaves an empty title after at most one second.
        if (SendMessageTimeoutW(window, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(title), SMTO_ABORTIFHUNG, 1000,
                                &length) == 0)
            title[0] = 0;
        // Ensures the title is terminated even when the text filled the buffer.
        title[511] = 0;
        DWORD_PTR big = 0, small = 0;
        // A hung window or one without icon leaves 0, which IconText writes as "none".
        SendMessageTimeoutW(window, WM_GETICON, ICON_BIG, 0, SMTO_ABORTIFHUNG, 1000, &big);
        SendMessageTimeoutW(window, WM_GETICON, ICON_SMALL, 0, SMTO_ABORTIFHUNG, 1000, &small);
        RECT rect = {};
        GetWindowRect(window, &rect);
        char line[512];
        snprintf(line, sizeof(line),
                 "window hwnd=0x%llx pid=%lu exe=%s class=%s visible=%d iconic=%d exstyle=0x%lx rect=%ld,%ld,%ld,%ld "
                 "bigicon=%s smallicon=%s title=",
                 static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(window)), entry.second,
                 collect.labels[entry.second].c_str(), Narrow(className).c_str(), IsWindowVisible(window) ? 1 : 0,
                 IsIconic(window) ? 1 : 0, static_cast<unsigned long>(GetWindowLongW(window, GWL_EXSTYLE)), rect.left,
                 rect.top, rect.right, rect.bottom, IconText(reinterpret_cast<HICON>(big)).c_str(),
                 IconText(reinterpret_cast<HICON>(small)).c_str());
        // The title goes after the fixed-size line, so a long title is not cut by that buffer.
        text += line + Narrow(title) + "\n";
    }
    text += "end\n";
    if (windows)
        *windows = collect.windows.size();
    return text;
}

bool WriteFileWhole(const std::wstring& path, const std::string& text)
{
    const std::wstring temporary = path + L".tmp";
    FILE* file = _wfopen(temporary.c_str(), L"wb");
    if (!file)
        return false;
    const bool written = fwrite(text.data(), 1, text.size(), file) == text.size();
    // The file is closed before the rename, so the moved file holds all of its bytes.
    fclose(file);
    // Replaces any existing file at path in one step.
    return written && MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

} // namespace testbed
