/* Holds the Wine desktop of a test run from its start to its end (started by tools/test.sh).
 *
 * Wine starts a desktop's explorer.exe from the first process that needs the desktop window;
 * that explorer gets the process's stderr and lives for as long as any process uses the
 * desktop. Started from a test program, it keeps the test's output pipe open, and CTest waits
 * for the test (which has long finished) until every other test of the run is done, often until
 * the test's time-out. This program makes the explorer start here, with the run's log as its
 * output, and stays on the desktop, so that the desktop never closes between two tests and no
 * test ever starts an explorer of its own.
 *
 * It prints "ready" once the desktop window exists, then waits until the run's wineserver ends
 * it. */
#include <windows.h>

#include <stdio.h>

int main(void)
{
    if (!GetDesktopWindow()) {
        fprintf(stderr, "desktop-keeper: no desktop window\n");
        return 1;
    }
    printf("ready\n");
    fflush(stdout);
    Sleep(INFINITE);
    return 0;
}
