/* Freezes the real-time clock of the process it is preloaded into at the
   count of seconds given in FIXED_CLOCK_EPOCH (any 64-bit value). Other
   clocks are passed through.

   A 32-bit copy is built with a 64-bit time_t (_TIME_BITS=64), as the
   32-bit Wine is: its clock_gettime and time are then the C library's
   __clock_gettime64 and __time64, the ones Wine calls, and the kernel's
   call for that time_t is clock_gettime64. */
#define _GNU_SOURCE
#include <stdlib.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#ifdef SYS_clock_gettime64
#define CLOCK_GETTIME_CALL SYS_clock_gettime64
#else
#define CLOCK_GETTIME_CALL SYS_clock_gettime
#endif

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
    return (int)syscall(CLOCK_GETTIME_CALL, clock, now);
}

time_t time(time_t* out)
{
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    if (out != NULL)
        *out = now.tv_sec;
    return now.tv_sec;
}
