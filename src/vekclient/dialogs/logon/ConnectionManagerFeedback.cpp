/*
 * Wraps one QSharedMemory handle for the feedback exchange. attach drops any earlier attachment
 * before it takes the new key. writeState and pollFileName each lock the segment around a single
 * write or read and unlock it before they return, and they check every offset against the attached
 * size. When the segment is not attached or cannot be locked, both return at once and touch
 * nothing.
 */
#include "dialogs/logon/ConnectionManagerFeedback.h"

#include <cstring>

#include "app/log/LogCategory.h"

bool ConnectionManagerFeedback::attach(const QString& key) {
    if (memory_.isAttached())
        memory_.detach();
    memory_.setKey(key);
    if (!memory_.attach(QSharedMemory::ReadWrite)) {
        qDebug() << LogMain << "feedback segment not attached:" << memory_.errorString();
        return false;
    }
    qDebug() << LogMain << "feedback segment attached, size" << memory_.size();
    return true;
}

void ConnectionManagerFeedback::detach() {
    if (memory_.isAttached())
        memory_.detach();
}

bool ConnectionManagerFeedback::writeState(char state) {
    if (!memory_.isAttached() || !memory_.lock()) {
        qDebug() << LogMain << "feedback segment could not be locked";
        return false;
    }
    char* data = static_cast<char*>(memory_.data());
    const int length = memory_.size();
    if (length > kStateOffset)
        data[kStateOffset] = state;
    if (length > kNameOffset)
        data[kNameOffset] = '0';
    memory_.unlock();
    return true;
}

ConnectionManagerFeedback::Poll ConnectionManagerFeedback::pollFileName(QString& name) {
    if (!memory_.isAttached() || !memory_.lock()) {
        qDebug() << LogMain << "feedback segment could not be locked";
        return Poll::LockFailed;
    }
    Poll result = Poll::NoName;
    const char* data = static_cast<const char*>(memory_.constData());
    const int length = memory_.size();
    // A name is read only once the manager's state byte holds '0'. A segment of 522 bytes or fewer
    // never yields a name.
    if (length > kNameOffset && data[kStateOffset] == '0') {
        const char* text = data + kNameOffset;
        const size_t room = size_t(length - kNameOffset);
        const void* end = std::memchr(text, 0, room);
        // memchr searches only the bytes after the offset, so an unterminated name is never read
        // past the segment. A zero at the first byte is a name marked ready but empty.
        if (end == text) {
            qDebug() << LogMain << "feedback name empty";
        } else if (end) {
            name = QString::fromUtf8(text, int(static_cast<const char*>(end) - text));
            result = Poll::NameTaken;
        } else {
            qDebug() << LogMain << "feedback name without its end inside the segment";
        }
    }
    memory_.unlock();
    return result;
}
