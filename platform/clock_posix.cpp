#include "platform/clock.h"

#include <time.h>

bool break_down_utc(long long seconds, std::tm* out)
{
    // time_t is 64 bits here, so dates after January 2038 come out right.
    static_assert(sizeof(time_t) >= 8, "time_t must hold dates past 2038");
    const time_t t = static_cast<time_t>(seconds);
    if (gmtime_r(&t, out) == nullptr)
        return false;
    out->tm_isdst = 0;
    return true;
}

bool read_utc_time(std::tm* out)
{
    struct timespec now;
    if (clock_gettime(CLOCK_REALTIME, &now) != 0)
        return false;
    return break_down_utc(static_cast<long long>(now.tv_sec), out);
}
