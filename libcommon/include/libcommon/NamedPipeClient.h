#pragma once
// Packets over a message-mode named pipe, client side. Factory name "NamedPipeClient". Connects to
// "\\.\pipe\" followed by the connection name, waiting up to 20 seconds while every instance of
// the pipe is busy. The server's first packet is the welcome (type 1) with this client's number
// in header word 2; the owner receives it like any other packet.
//
// Mode bit 0 runs the read thread; bit 1 makes Close wait for it. Sends are synchronous.

#include <libcommon/Connection.h>
#include <libcommon/String.h>

#include <windows.h>

class NamedPipeClient : public Connection {
public:
    NamedPipeClient();
    // Stops the read thread (also when Close did not wait for it) before the object goes.
    ~NamedPipeClient() override;

    // 1 when connected. 0 when the pipe cannot be opened (logged; "Pipe.OpenBusy" after 20 s of
    // busy instances) or put into message mode ("Pipe.State").
    int Init(Config* config, ConnectionReceiveCallback callback, void* userData, uint32_t mode) override;
    // Ends the read thread (waiting for it with mode bit 1) and closes the pipe.
    int Close() override;
    // Returns once the write has completed; false when it could not be started.
    bool Send(Packet* packet) override;

    const String& PipeName() const { return m_pipeName; }

    static FactoryObject* Create() { return new NamedPipeClient(); }

private:
    static DWORD WINAPI ReadMain(LPVOID param);
    void StopReader(bool wait);

    String m_pipeName;
    HANDLE m_pipe;
    // Wakes the read thread (and a sender waiting for its write) at Close. An event rather than a
    // mutex owned by the initialising thread: Close then works from any thread.
    HANDLE m_stopEvent;
    HANDLE m_readThread;
    BYTE m_buffer[16384];
};
