#pragma once
// The clients of a server transport whose every client has a read thread of its own (the named
// pipe and the socket servers): the table that routes sends by client number, and the records
// whose read threads have not been joined yet.
//
// A record lives in two lists. The routing list holds it while its handle may be written to: the
// read thread takes it out before closing the handle, so that no sender writes to a handle that
// may already belong to something else. The reader list holds it until its thread is joined, so
// that no thread of the server outlives the server's Close.

#include <libcommon/Hash.h>
#include <libcommon/Mutex.h>

#include <cstdint>
#include <windows.h>

class ClientTable {
public:
    // A transport's client record derives from this; the table deletes it once its read thread
    // has been joined.
    struct Record {
        virtual ~Record() = default;
        DWORD number = 0;
        HANDLE thread = nullptr;
    };

    explicit ClientTable(uint32_t buckets = 128);
    // Joins every read thread still known (a server's Close has ended them first).
    ~ClientTable();

    ClientTable(const ClientTable&) = delete;
    ClientTable& operator=(const ClientTable&) = delete;

    // Makes the record reachable by its number, before its read thread runs (the welcome packet
    // goes to it first).
    void Route(Record* record);
    // Starts the record's read thread, readMain(record). Without a thread the record leaves the
    // routing list again and false is returned: the caller closes its handle and deletes it.
    bool StartReader(Record* record, LPTHREAD_START_ROUTINE readMain);
    // The read thread's last step before it closes its handle: no sender reaches it any more.
    void Unroute(DWORD number);
    // Runs use(record) for the client of that number while the table is locked, so the record's
    // handle stays open meanwhile; false when no client has that number.
    template <class Use>
    bool WithClient(DWORD number, Use&& use)
    {
        MutexLock lock(m_mutex);
        HashItem<DWORDKEY, Record*>* item = m_routes.Find(DWORDKEY(number));
        if (!item)
            return false;
        use(item->value);
        return true;
    }
    // Joins and deletes the records whose read threads have ended; all of them (waiting for each
    // thread) when all is true.
    void Reap(bool all);

private:
    void RemoveRoute(DWORD number);

    Mutex m_mutex;
    Hash<DWORDKEY, Record*> m_routes;  // under m_mutex
    Hash<DWORDKEY, Record*> m_readers; // under m_mutex
};
