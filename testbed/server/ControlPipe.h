#pragma once
// The server end of the session's control pipe (SessionControl.h): the stand-in wtsapi32 in the
// session's processes sends one request per connection and reads one reply. Requests are answered
// on the pipe's own thread by the handler the server gives.
#include "Win32Handle.h"

#include <functional>
#include <string>
#include <thread>

namespace testbed {

class ControlPipe {
public:
    using Handler = std::function<std::string(const std::string& request)>;

    ControlPipe(const std::wstring& name, Handler handler);
    ~ControlPipe();
    ControlPipe(const ControlPipe&) = delete;
    ControlPipe& operator=(const ControlPipe&) = delete;

    // Creates the first instance (so that the name exists before the shell starts) and the thread.
    bool Start();
    void Stop();

private:
    HANDLE CreateInstance();
    void Run(HANDLE first);
    void Serve(HANDLE pipe);

    const std::wstring m_name;
    const Handler m_handler;
    Win32Handle m_stopEvent;
    std::thread m_thread;
};

} // namespace testbed
