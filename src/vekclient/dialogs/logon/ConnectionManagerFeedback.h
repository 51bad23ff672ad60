#pragma once
// The connection manager's feedback segment: a shared-memory block that the manager program
// creates and the client only attaches to. The client writes a state character at offset 0 and
// "0" at offset 522; the manager answers "0" at offset 0 with a new file name (UTF-8, zero
// terminated) at offset 522. The segment's size is the manager's choice, so every access is
// bounded by the size of the attached segment.
#include <QSharedMemory>
#include <QString>

class ConnectionManagerFeedback {
public:
    static constexpr int kStateOffset = 0;
    static constexpr int kNameOffset = 522;

    enum class Poll { LockFailed, NoName, NameTaken };

    // Attaches read-write to the segment of the key (Qt's key scheme); false when there is none.
    bool attach(const QString& key);
    void detach();
    bool isAttached() const { return memory_.isAttached(); }
    int size() const { return memory_.isAttached() ? memory_.size() : 0; }

    // Writes the state character and, where the segment reaches, "0" at the name's offset.
    // False when the segment could not be locked.
    bool writeState(char state);
    // Takes the name when the manager has marked it ready. A name without its zero byte inside
    // the segment is no name.
    Poll pollFileName(QString& name);

private:
    QSharedMemory memory_;
};
