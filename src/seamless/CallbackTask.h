// A task that runs a function with one pointer-sized value: how the plug-in moves work (every
// received packet, the periodic clip check) onto task thread 1.
#pragma once

#include <libcommon/Task.h>

// Returns the task result (Task::kDone, Task::kRunAgain, ...).
typedef LONG (*TaskCallback)(void* userData);
// Called with the user data when the task is deleted without having run (posted to a thread that
// was stopping or gone), so that whatever the user data holds is not leaked.
typedef void (*TaskDiscard)(void* userData);

class CallbackTask : public Task {
public:
    CallbackTask(TaskCallback callback, void* userData, TaskDiscard discard = nullptr);

    LONG Run() override;

    // Makes a CallbackTask and posts it to task thread 1. False when there is no task thread 1
    // (the task was discarded).
    static bool Post(TaskCallback callback, void* userData, TaskDiscard discard = nullptr);

protected:
    ~CallbackTask() override;

private:
    TaskCallback m_callback;
    void* m_userData;
    TaskDiscard m_discard;
    bool m_ran;
};
