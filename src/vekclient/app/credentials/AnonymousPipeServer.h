#pragma once
// The parent side of the credential hand-over: starts a client with an anonymous pipe as its
// standard input (and another as its standard output and error) and writes to it.
#include <QString>
#include <windows.h>

#include "app/credentials/HandleOwner.h"

class AnonymousPipeServer {
public:
    AnonymousPipeServer() = default;
    ~AnonymousPipeServer() { close(); }
    AnonymousPipeServer(const AnonymousPipeServer&) = delete;
    AnonymousPipeServer& operator=(const AnonymousPipeServer&) = delete;

    // Starts program (a full path) with the arguments. The path is both the application name
    // and, quoted, the command line's first word, so that a blank in it can never make Windows
    // start a different program (one planted at the path's first blank).
    bool start(const QString& program, const QString& arguments);
    bool write(const void* bytes, DWORD n);
    void close();

private:
    HandleOwner m_outRead;  // the child's standard output and error, our end
    HandleOwner m_outWrite; // their end, held only until the child has it
    HandleOwner m_inRead;   // the child's standard input, their end, held until the child has it
    HandleOwner m_inWrite;  // our end
};
