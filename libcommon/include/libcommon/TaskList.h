#pragma once
// Something tasks can be posted to.

class Task;

class TaskList {
public:
    virtual void Wake() = 0;
    // Takes the references it needs; the caller keeps its own.
    virtual void Post(Task* task) = 0;

protected:
    virtual ~TaskList() {}
};
