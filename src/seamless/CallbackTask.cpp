/*
 * Runs a plain callback as a task on task thread 1. m_ran records that Run was reached, so the
 * destructor calls the discard function only for a task that never ran.
 */
#include "CallbackTask.h"

#include "PluginSession.h"

CallbackTask::CallbackTask(TaskCallback callback, void* userData, TaskDiscard discard)
    : m_callback(callback), m_userData(userData), m_discard(discard), m_ran(false)
{
}

CallbackTask::~CallbackTask()
{
    if (!m_ran && m_discard)
        m_discard(m_userData);
}

LONG CallbackTask::Run()
{
    m_ran = true;
    return m_callback ? m_callback(m_userData) : kDone;
}

bool CallbackTask::Post(TaskCallback callback, void* userData, TaskDiscard discard)
{
    return PluginSession::Get().TaskThread1().Post(new CallbackTask(callback, userData, discard));
}
