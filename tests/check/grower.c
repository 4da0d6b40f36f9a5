/* grower.c - a process beside the program under check whose memory grows
 * all the time: 1 MiB more, written, every 10 ms, up to 384 MiB; then it
 * waits to be ended. What it holds is not the program's. */
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main(void)
{
    for (int i = 0; i < 384; i++) {
        char *p = malloc(1024 * 1024);
        if (!p)
            break;
        memset(p, i & 0xFF, 1024 * 1024);
        usleep(10000);
    }
    for (;;)
        pause();
}
