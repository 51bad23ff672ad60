/*
 * Keeps client records in two tables keyed by client number, both under one mutex: routes, for
 * finding a record, and readers, for records whose read thread was started. A record is routed
 * first, then its reader is started. Reap joins read threads that have ended and deletes their
 * records, so a started record is freed here once its thread is joined.
 */
#include <libcommon/ClientTable.h>

#include "TransportIo.h"

ClientTable::ClientTable(uint32_t buckets) : m_routes(buckets), m_readers(buckets) {}

ClientTable::~ClientTable()
{
    // With all set, every reader is joined whether it has ended or not, and each record is
    // deleted, one per pass.
    Reap(true);
}

void ClientTable::Route(Record* record)
{
    MutexLock lock(m_mutex);
    m_routes.Add(DWORDKEY(record->number), record);
}

bool ClientTable::StartReader(Record* record, LPTHREAD_START_ROUTINE readMain)
{
    // Started outside the lock. On failure the route is dropped so the number finds nothing, while
    // the record itself stays with the caller.
    record->thread = StartTransportThread(readMain, record);
    MutexLock lock(m_mutex);
    if (!record->thread) {
        RemoveRoute(record->number);
        return false;
    }
    m_readers.Add(DWORDKEY(record->number), record);
    return true;
}

void ClientTable::Unroute(DWORD number)
{
    MutexLock lock(m_mutex);
    RemoveRoute(number);
}

void ClientTable::RemoveRoute(DWORD number)
{
    // Frees only the table item, never the record it points to. The caller holds m_mutex.
    if (HashItem<DWORDKEY, Record*>* item = m_routes.Find(DWORDKEY(number))) {
        m_routes.Remove(item);
        delete item;
    }
}

void ClientTable::Reap(bool all)
{
    for (;;) {
        Record* ended = nullptr;
        {
            MutexLock lock(m_mutex);
            for (HashItem<DWORDKEY, Record*>* it = m_readers.First(); it; it = m_readers.Next(it)) {
                // A zero wait only polls: WAIT_OBJECT_0 means the read thread has returned.
                if (all || WaitForSingleObject(it->value->thread, 0) == WAIT_OBJECT_0) {
                    ended = it->value;
                    m_readers.Remove(it);
                    delete it;
                    // The item is gone, so the walk cannot go on from it; the outer loop rescans
                    // from the first item.
                    break;
                }
            }
        }
        if (!ended)
            return;
        // Outside the lock: the read thread takes it on its way out.
        JoinTransportThread(ended->thread);
        delete ended;
    }
}
