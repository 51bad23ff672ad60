/*
 * Keeps the pending answers of one list in a std::list keyed by window, uID and GUID, so an
 * entry's address stays valid while others are added or removed. Find, FindWaitInfo and Release
 * expect the caller to hold Lock(); Size and Clear take the mutex themselves.
 */
#include "TrayWaitList.h"

#include "HandleWord.h"

#include <libcommon/DebugLog.h>

NIWAITINFO* TrayWaitList::Find(HWND window, uint32_t id, const WireGuid& guid)
{
    for (NIWAITINFO& entry : m_entries) {
        if (entry.window == window && entry.id == id && entry.guid == guid)
            return &entry;
    }
    return nullptr;
}

// Returns the existing entry for a key, so repeated calls never create duplicates. A new entry
// starts with the default zero fields and open false.
NIWAITINFO* TrayWaitList::FindWaitInfo(HWND window, uint32_t id, const WireGuid& guid)
{
    VEK_LOG("NI_WAIT_INFO: Find %d\n", static_cast<int>(m_entries.size()));
    if (NIWAITINFO* entry = Find(window, id, guid))
        return entry;
    NIWAITINFO entry;
    entry.window = window;
    entry.id = id;
    entry.guid = guid;
    m_entries.push_back(entry);
    return &m_entries.back();
}

// Entries are matched by address, so the pointer must come from this list; a pointer that is not
// in it removes nothing.
void TrayWaitList::Release(NIWAITINFO* entry)
{
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (&*it == entry) {
            m_entries.erase(it);
            break;
        }
    }
    VEK_LOG("NI_WAIT_INFO: Release %d\n", static_cast<int>(m_entries.size()));
}

size_t TrayWaitList::Size()
{
    MutexLock lock(m_lock);
    return m_entries.size();
}

void TrayWaitList::Clear()
{
    MutexLock lock(m_lock);
    m_entries.clear();
}

// Each list is allocated on first use and never deleted, so it is never destroyed during static
// destruction.
TrayWaitList& TrayResultWaits()
{
    static TrayWaitList* list = new TrayWaitList();
    return *list;
}

TrayWaitList& TrayRectWaits()
{
    static TrayWaitList* list = new TrayWaitList();
    return *list;
}

void LogWaitKey(HWND window, uint32_t id, const WireGuid& guid)
{
    VEK_LOG("NIWAITINFO --- 0x%lx %x %x-%x-%x-....\n", HandleText(window), static_cast<unsigned>(id),
            static_cast<unsigned>(guid.data1), static_cast<unsigned>(guid.data2), static_cast<unsigned>(guid.data3));
}
