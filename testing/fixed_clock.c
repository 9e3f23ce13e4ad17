/* Freezes the real-time clock of the process it is preloaded into at the
   count of seconds given in FIXED_CLOCK_EPOCH (any 64-bit value). Other
   clocks are passed through. */
#define _GNU_SOURCE
#include <stdlib.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

static int fixed_epoch(time_t* seconds)
{
    const char* text = getenv("FIXED_CLOCK_EPOCH");
    if (text == NULL || *text == '\0')
        return 0;
    *seconds = (time_t)strtoll(text, NULL, 10);
    return 1;
}

int clock_gettime(clockid_t clock, struct timespec* now)
{
    time_t seconds;
    if ((clock == CLOCK_REALTIME || clock == CLOCK_REALTIME_COARSE) && fixed_epoch(&seconds)) {
        now->tv_sec = seconds;
        now->tv_nsec = 0;
        return 0;
    }
    return (int)syscall(SYS_clock_gettime, clock, now);
}

time_t time(time_t* out)
{
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    if (out != NULL)
        *out = now.tv_sec;
    return now.tv_sec;
}
