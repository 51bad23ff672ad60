#include "CheckSharedMemTask.h"

#include "ChannelConnection.h"
#include "ResultMutex.h"

#include <libcommon/DebugLog.h>
#include <libcommon/LaunchRequestRing.h>
#include <libcommon/PacketCodes.h>
#include <libcommon/SessionPackets.h>
#include <libcommon/SharedMemory.h>
#include <verify/VekVerify.h>

#include <cstdio>

namespace {

ResultMutex g_ringMutex;
SharedMemory* g_ring = nullptr; // under g_ringMutex
bool g_ringGiven = false;       // under g_ringMutex
bool g_readerClaimed = false;   // under g_ringMutex

// The record at the read offset: PKT_EXECUTE for its file, or a log line why not.
void SendLaunchRequest(const uint8_t* record, uint32_t size)
{
    std::wstring path;
    if (!DecodeLaunchRequest(record, size, &path)) {
        VEK_LOG("Launch request of %u bytes without a path: skipped\n", size);
        return;
    }
    std::vector<char> bytes;
    if (!ReadWholeFile(path, &bytes)) {
        VEK_LOG("Launch request: cannot read %S: skipped\n", path.c_str());
        return;
    }
    AppStruct* appStruct = FillAppStruct(bytes.data(), static_cast<uint32_t>(bytes.size() - 1));
    if (!appStruct) {
        VEK_LOG("Launch request: no program to start in %S (%lu): skipped\n", path.c_str(),
                static_cast<unsigned long>(GetLastError()));
        return;
    }
    ExecuteRequest request;
    const uint8_t* block = reinterpret_cast<const uint8_t*>(appStruct);
    request.appStruct.assign(block, block + appStruct->size);
    FreeAppstruct(appStruct);
    // Without channel connection the request is consumed all the same.
    if (!SendChannelPayload(PKT_EXECUTE, request))
        VEK_LOG("Launch request for %S not sent\n", path.c_str());
}

} // namespace

BOOL SetLaunchRing(SharedMemory* ring)
{
    g_ringMutex.Wait();
    g_ring = ring;
    if (ring)
        g_ringGiven = true;
    return g_ringMutex.Release();
}

bool ClaimLaunchRingReader()
{
    g_ringMutex.Wait();
    const bool first = !g_readerClaimed;
    g_readerClaimed = true;
    g_ringMutex.Release();
    return first;
}

bool ReadWholeFile(const std::wstring& path, std::vector<char>* bytes)
{
    bytes->clear();
    FILE* file = _wfopen(path.c_str(), L"rb");
    if (!file)
        return false;
    bool ok = fseek(file, 0, SEEK_END) == 0;
    const long length = ok ? ftell(file) : -1;
    ok = length >= 0 && length <= kMaxLaunchFileBytes && fseek(file, 0, SEEK_SET) == 0;
    if (ok) {
        // One NUL after the bytes, for readers that take them as text.
        bytes->assign(static_cast<size_t>(length) + 1, '\0');
        ok = length == 0 || fread(bytes->data(), 1, static_cast<size_t>(length), file) == static_cast<size_t>(length);
    } else if (length > kMaxLaunchFileBytes) {
        VEK_LOG("Launch request: %S has %ld bytes, more than an .rdp file can have\n", path.c_str(), length);
    }
    fclose(file);
    if (!ok)
        bytes->clear();
    return ok;
}

LONG CheckSharedMemTask::Run()
{
    g_ringMutex.Wait();
    LONG result = kRunAgain;
    if (g_ring) {
        uint32_t size = 0;
        // Null also while the record in the read slot is still being written: taken next run.
        if (const uint8_t* record = g_ring->PeekRecord(&size)) {
            SendLaunchRequest(record, size);
            g_ring->Advance();
        }
    } else if (g_ringGiven) {
        VEK_LOG("Ending CheckSharedMemoryTask\n");
        result = kDone;
        g_readerClaimed = false;
    }
    g_ringMutex.Release();
    return result;
}
