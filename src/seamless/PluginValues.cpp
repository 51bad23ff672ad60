/*
 * Reads and writes PluginValues' two multi-field records, the work-area override and the layered
 * request, under m_lock, so that no reader sees one of them half written.
 */
#include "PluginValues.h"

bool PluginValues::GetWorkareaOverride(RECT* rect)
{
    MutexLock lock(m_lock);
    if (m_workareaGiven)
        *rect = m_workarea;
    return m_workareaGiven;
}

void PluginValues::SetWorkareaOverride(const RECT& rect)
{
    MutexLock lock(m_lock);
    m_workarea = rect;
    m_workareaGiven = true;
}

LayeredRequest PluginValues::GetLayeredRequest()
{
    MutexLock lock(m_lock);
    return m_layered;
}

void PluginValues::RequestLayered(COLORREF color)
{
    MutexLock lock(m_lock);
    m_layered.requested = true;
    m_layered.color = color;
}
