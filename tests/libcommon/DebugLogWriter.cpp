// Test program: sets up the log as the session shell does, then writes lines from several threads.
// Exit code: bit 0 log on, bit 1 file log on; the debug flag word goes to stdout.

#include <libcommon/DebugLog.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

int main()
{
    InitDebugLog(kShellDebugKey, kShellModuleName, kDefaultLogFolder);
    // DLL entry points call InitDebugLog again on every thread attach; a later call with a later
    // start time must not open a second file. The gap makes the start time later (the file name
    // counts milliseconds); it waits for nothing.
    Sleep(30);
    InitDebugLog(kShellDebugKey, kShellModuleName, kDefaultLogFolder);

    VEK_LOG("first line %d\n", 1);
    VEK_LOG("no newline ");
    VEK_LOG("after\n");
    std::string wide(40000, 'w'); // more than the first format buffer of 16384 bytes
    VEK_LOG("long %s end\n", wide.c_str());

    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 100; ++i)
                VEK_LOG("thread %d line %d\n", t, i);
        });
    }
    for (std::thread& t : threads)
        t.join();

    printf("flags=0x%08x\n", static_cast<unsigned>(GetDebugFlags()));
    fflush(stdout);
    return (IsLogOn() ? 1 : 0) | (IsFileLogOn() ? 2 : 0);
}
