/*
 * Wraps a named Win32 mutex that every client process opens under the same name, so all of them
 * wait on one kernel object, and each wait is bounded by the caller's time-out.
 */
#include "session/registry/SessionLock.h"

#include "app/log/LogCategory.h"

#include <windows.h>

SessionLock::SessionLock(const QString& name)
{
    // With FALSE, no process owns the mutex on creation; a process that finds it already created
    // gets a handle to that same mutex.
    handle_ = CreateMutexW(nullptr, FALSE, reinterpret_cast<const wchar_t*>(name.utf16()));
    if (!handle_)
        qDebug() << LogRemoteAppHost << "Could not create lock" << name << "error" << GetLastError();
}

SessionLock::~SessionLock()
{
    if (handle_)
        CloseHandle(handle_);
}

bool SessionLock::acquire(unsigned long timeoutMs)
{
    if (!handle_)
        return false;
    switch (WaitForSingleObject(handle_, timeoutMs)) {
    case WAIT_OBJECT_0:
        return true;
    case WAIT_ABANDONED:
        // The holder ended mid-operation; the record is checked on every read, so carry on.
        qDebug() << LogRemoteAppHost << "Lock was abandoned by an ended process";
        return true;
    default:
        return false;
    }
}

void SessionLock::release()
{
    if (handle_)
        ReleaseMutex(handle_);
}
