/*
 * Holds a reference to the task that GetTask returns and forwards Run to it.
 */
#include <libcommon/ContainerTask.h>

ContainerTask::ContainerTask(Task* task) : m_task(task->GetTask())
{
    m_task->AddRef();
}

ContainerTask::~ContainerTask()
{
    m_task->Release();
}

LONG ContainerTask::Run()
{
    return m_task->Run();
}
