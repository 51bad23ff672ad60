// Linked against VekSeamless's import library and never run: check_exports.sh reads its import
// table to see that a caller of the header binds to the plain export names.
#include <seamless/VekSeamless.h>

int main(int argc, char**)
{
    if (argc > 1000) {
        EnableLayered(0);
        RegisterTest();
        SetAutoStartOptions(0);
        SetSharedMemory(nullptr);
        SetWorkareaInfo(nullptr);
        VEKClipAll();
        VEKClipNone();
        VEKGotDisconnect();
        VirtualChannelEntry(nullptr);
        VirtualChannelExit();
    }
    return 0;
}
