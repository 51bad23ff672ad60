/*
 * Guards the open flag with a mutex that the holding thread does not take a second time.
 */
#include "ProtocolGate.h"

void ProtocolGate::Set(bool open)
{
    if (HeldByCaller()) {
        m_open = open;
        return;
    }
    MutexLock lock(m_mutex);
    m_open = open;
}

bool ProtocolGate::IsOpen()
{
    if (HeldByCaller())
        return m_open;
    MutexLock lock(m_mutex);
    return m_open;
}

void ProtocolGate::Hold()
{
    m_mutex.Lock();
    m_holder = GetCurrentThreadId();
}

void ProtocolGate::LetGo()
{
    // The id is cleared before unlocking; cleared after, it could wipe the id the next holder had
    // just written.
    m_holder = 0;
    m_mutex.Unlock();
}
