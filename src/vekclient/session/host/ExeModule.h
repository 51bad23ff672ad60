#pragma once
// The client's executable module: a lock count and the message loop around the session window.
// The loop ends when the last lock goes (Unlock posts WM_QUIT to the module's thread) or when a
// window posts WM_QUIT itself. Unlike a COM server's module it takes no registration switches and
// registers no class objects: the client creates the control itself and serves nobody.

#include <windows.h>

namespace vekhost {

class ExeModule {
public:
    ExeModule();
    virtual ~ExeModule();
    ExeModule(const ExeModule&) = delete;
    ExeModule& operator=(const ExeModule&) = delete;

    LONG Lock();
    // At 0, posts WM_QUIT to the thread that constructed the module.
    LONG Unlock();
    LONG GetLockCount() const { return m_lockCount; }

    // PreMessageLoop (its failure ends here), the message loop, PostMessageLoop. The result is
    // the failed HRESULT of PreMessageLoop, else WM_QUIT's exit code.
    int WinMain(int showCommand);

    virtual HRESULT PreMessageLoop(int showCommand);
    virtual void RunMessageLoop();
    virtual HRESULT PostMessageLoop();

    DWORD MainThreadId() const { return m_mainThread; }

private:
    volatile LONG m_lockCount = 0;
    DWORD m_mainThread = 0;
    int m_exitCode = 0;
};

} // namespace vekhost
