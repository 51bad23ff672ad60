#include "Foreground.h"

#include <libcommon/DebugLog.h>

namespace {

class CreateBkgWindowTask : public Task {
public:
    LONG Run() override
    {
        VEK_LOG("CreateBkgWindowTask: background windows not yet implemented\n");
        return kDone;
    }
};

} // namespace

int SetForegroundWindowWithRetry(HWND window)
{
    VEK_LOG("SetForegroundWindowWithRetry(0x%lx): not yet implemented\n",
            static_cast<unsigned long>(reinterpret_cast<uintptr_t>(window)));
    return 0;
}

Task* NewCreateBkgWindowTask() { return new CreateBkgWindowTask(); }
