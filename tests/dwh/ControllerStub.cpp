// A controller in a process of its own, so that a test can kill it as a crashing client dies:
// writes its window handle in decimal, then "INIT2" once VekDwh has announced itself and "PING"
// after every ping it has answered, until it is killed.
#include "FakeController.h"

#include <cstdio>

int main()
{
    FakeController controller;
    if (!controller.Window())
        return 2;
    printf("%ls\n", controller.HandleText().c_str());
    fflush(stdout);
    if (!controller.WaitFor(VEK_INIT2, 0, 30000))
        return 3;
    printf("INIT2\n");
    fflush(stdout);
    unsigned pings = controller.PingCount();
    for (int i = 0; i < 60000 / 5; ++i) {
        Sleep(5);
        if (controller.PingCount() != pings) {
            pings = controller.PingCount();
            printf("PING\n");
            fflush(stdout);
        }
    }
    return 0;
}
