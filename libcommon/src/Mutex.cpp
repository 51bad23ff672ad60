#include <libcommon/Mutex.h>

Mutex::Mutex()
{
    // A short spin first: the plug-in's and the shell's locks are held for a few instructions.
    InitializeCriticalSectionAndSpinCount(&m_section, 400);
}

Mutex::~Mutex()
{
    DeleteCriticalSection(&m_section);
}

void Mutex::Lock()
{
    EnterCriticalSection(&m_section);
}

void Mutex::Unlock()
{
    LeaveCriticalSection(&m_section);
}
