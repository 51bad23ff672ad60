#pragma once
// A unit of work run by a Thread. Its result steers the thread that ran it.

#include <libcommon/PLFQItem.h>

class Task : public PLFQItem {
public:
    // Results of Run.
    static constexpr LONG kDone = 0;       // (and any value not listed here)
    static constexpr LONG kRunAgain = 1;   // re-posted at the tail of the same thread (or group)
    static constexpr LONG kStopThread = 2; // done; the thread stops after this task
    static constexpr LONG kStopGroup = 3;  // done; every thread of the running thread's group stops

    Task() : m_groupFlag(0) {}

    virtual LONG Run() = 0;
    // The task a wrapper holds, or the task itself; a task that runs again is re-wrapped around
    // this, so wrappers never nest.
    virtual Task* GetTask() { return this; }

    // Set: a re-run goes to the thread's group instead of the thread itself.
    bool GroupFlag() const { return m_groupFlag != 0; }
    void SetGroupFlag(bool set) { m_groupFlag = set ? 1 : 0; }

protected:
    ~Task() override {}

private:
    BYTE m_groupFlag;
};
