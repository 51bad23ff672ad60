/* Holds a Wine desktop from its start to its end: the run's (started by tools/test.sh) and each
 * testbed machine's (started by testbed/driver/testbed.py).
 *
 * Wine starts a desktop's explorer.exe from the first process that needs the desktop window;
 * that explorer gets the process's stderr and lives for as long as any process uses the
 * desktop. Started from a test program, it keeps the test's output pipe open, and CTest waits
 * for the test (which has long finished) until every other test of the run is done, often until
 * the test's time-out. This program makes the explorer start here, with the run's log as its
 * output, and stays on the desktop, so that the desktop never closes between two tests and no
 * test ever starts an explorer of its own.
 *
 * An explorer that starts again also sets up the display devices again, and a program that
 * starts meanwhile can read Wine's stand-in screen of 1024x768 instead of the display's. Given
 * the display's size ("WIDTHxHEIGHT"), this program waits until the virtual screen reads that
 * size before it says "ready"; the line names the size it read.
 *
 * It prints "ready WIDTHxHEIGHT" once the desktop window exists (and, when asked, has the
 * size), then waits until the wineserver ends it. */
#include <windows.h>

#include <stdio.h>

int main(int argc, char** argv)
{
    int wantWidth = 0, wantHeight = 0;
    if (argc > 1 && sscanf(argv[1], "%dx%d", &wantWidth, &wantHeight) != 2) {
        fprintf(stderr, "desktop-keeper: \"%s\" is no size (WIDTHxHEIGHT)\n", argv[1]);
        return 2;
    }
    if (!GetDesktopWindow()) {
        fprintf(stderr, "desktop-keeper: no desktop window\n");
        return 1;
    }
    int width = GetSystemMetrics(SM_CXVIRTUALSCREEN), height = GetSystemMetrics(SM_CYVIRTUALSCREEN);
    for (int waited = 0; wantWidth && (width != wantWidth || height != wantHeight) && waited < 60000; waited += 100) {
        Sleep(100);
        width = GetSystemMetrics(SM_CXVIRTUALSCREEN);
        height = GetSystemMetrics(SM_CYVIRTUALSCREEN);
    }
    printf("ready %dx%d\n", width, height);
    fflush(stdout);
    Sleep(INFINITE);
    return 0;
}
