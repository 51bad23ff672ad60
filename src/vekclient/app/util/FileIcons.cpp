/*
 * Loads every icon a file holds into pairs of pixmaps. ExtractIconExW with index -1 gives the
 * count, then each index is extracted and converted, and IconHandle owners destroy the handles.
 */
#include "app/util/FileIcons.h"

#include <windows.h>
#include <shellapi.h>

#include "app/util/IconConversion.h"

bool FileIcons::load(const QString& path) {
    entries_.clear();
    path_ = path;
    const std::wstring wide = path.toStdWString();
    count_ = int(ExtractIconExW(wide.c_str(), -1, nullptr, nullptr, 0));
    if (count_ <= 0) {
        count_ = 0;
        return false;
    }
    bool all = true;
    // loadIcon runs before && so that one failure does not stop the later icons; count_ keeps the
    // file's count, so entryCount() can be smaller.
    for (int n = 0; n < count_; ++n)
        all = loadIcon(n) && all;
    return all;
}

bool FileIcons::loadIcon(int n) {
    HICON large = nullptr;
    HICON small = nullptr;
    const std::wstring wide = path_.toStdWString();
    const UINT got = ExtractIconExW(wide.c_str(), n, &large, &small, 1);
    IconHandle largeOwner(large);
    IconHandle smallOwner(small);
    if (got == 0 || got == UINT(-1) || (!large && !small))
        return false;
    Entry entry;
    entry.large = pixmapFromHICON(large);
    entry.small = pixmapFromHICON(small);
    entries_.append(entry);
    return true;
}

QPixmap FileIcons::pixmap(int n, bool small) const {
    if (n < 0 || n >= entries_.size())
        return QPixmap();
    return small ? entries_[n].small : entries_[n].large;
}
