#pragma once
// Connection files the client writes for itself. A connect from the logon dialog and every launch
// handed to the seamless plug-in run from such a copy, written after the signature check: the
// plug-in reads its file only once the session is up, and what it launches must be what was
// checked, whatever becomes of the user's file meanwhile. The copies live in the user's temporary
// folder under a name nobody can guess, and go when the session no longer needs them.
#include <QString>
#include <QStringList>

// A new path in the user's temporary folder: 32 random hexadecimal digits and ".rdp".
QString temporaryConnectionPath();
// True for a path that temporaryConnectionPath could have made: its folder is the temporary
// folder and its name has that form. Only such files are ever removed on another client's behalf.
bool isTemporaryConnectionPath(const QString& path);

// The copies other clients handed over with their launch requests: the serving process owns them
// from then on and removes them once its plug-in has read them, or when its session ends.
class HandedOverCopies {
public:
    HandedOverCopies() = default;
    HandedOverCopies(const HandedOverCopies&) = delete;
    HandedOverCopies& operator=(const HandedOverCopies&) = delete;
    ~HandedOverCopies() { removeAll(); }

    // Anything but a temporary connection file is left alone (the user's own files, a program
    // line of the control's RemoteApp mode).
    void adopt(const QString& path);
    void removeAll();
    QStringList paths() const { return paths_; }

private:
    QStringList paths_;
};
