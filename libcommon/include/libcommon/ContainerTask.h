#pragma once
// Wrapper that re-posts a task which asked to run again: the original item may still be its
// queue's dummy head, and an item can be in one queue only once.

#include <libcommon/Task.h>

class ContainerTask : public Task {
public:
    // Holds a reference to task->GetTask(), so a wrapper of a wrapper is never made.
    explicit ContainerTask(Task* task);

    LONG Run() override;
    Task* GetTask() override { return m_task; }

protected:
    // The last release of the wrapper releases the wrapped task.
    ~ContainerTask() override;

private:
    Task* m_task;
};
