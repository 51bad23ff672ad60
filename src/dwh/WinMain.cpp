// VekDwh.exe: the dummy taskbar window host. The logic lives in DummyWindowHost.cpp.
#include "DummyWindowHost.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int)
{
    return RunDummyWindowHost(instance, commandLine);
}
