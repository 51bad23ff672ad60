// The launch-request ring reader. vekclient hands its ring (LaunchRequestRing.h) to the plug-in
// with SetSharedMemory and takes it back with SetSharedMemory (null); the task polls it on task
// thread 1, one record per run, and sends each named .rdp file's program to the session shell as
// PKT_EXECUTE.
#pragma once

#include <libcommon/Task.h>

#include <string>
#include <vector>
#include <windows.h>

class SharedMemory;

// The export SetSharedMemory: under the ring mutex stores the ring (null takes it back); the
// ReleaseMutex result.
BOOL SetLaunchRing(SharedMemory* ring);

// True for the one caller that may start the ring reader; again once that reader has ended.
bool ClaimLaunchRingReader();

class CheckSharedMemTask : public Task {
public:
    // kRunAgain while the ring is set or was never given; kDone once it has been taken back.
    LONG Run() override;
};

// The whole file (binary), or false when it cannot be opened or read. Refuses files larger than
// kMaxLaunchFileBytes: an .rdp file is a few kilobytes, and its program must fit one packet.
constexpr long kMaxLaunchFileBytes = 1024 * 1024;
bool ReadWholeFile(const std::wstring& path, std::vector<char>* bytes);
