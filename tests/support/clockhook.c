/* Preloaded into the real program by the end-to-end tests: records requests to set the clock instead of setting
 * it. Each request appends one line "<seconds>.<nanoseconds>" to the file named by MYH_CLOCK_LOG and reports
 * success, so the program behaves as if it had the right to set the clock. */
#define _GNU_SOURCE
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static int record(long long sec, long nsec) {
    const char* path = getenv("MYH_CLOCK_LOG");
    if (path == NULL)
        return 0;
    FILE* f = fopen(path, "a");
    if (f == NULL)
        return 0;
    fprintf(f, "%lld.%09ld\n", sec, nsec);
    fclose(f);
    return 0;
}

int clock_settime(clockid_t clk, const struct timespec* tp) {
    (void)clk;
    return record((long long)tp->tv_sec, tp->tv_nsec);
}
