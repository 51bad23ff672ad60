// VekShell.exe: the remote session's alternate shell. The command line is not read.
#include "ShellMain.h"

#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) { return RunShell(instance); }
