#include "platform/clock.h"

#include <climits>
#include <windows.h>

namespace {

long long floor_div(long long a, long long b) { return a / b - (a % b < 0 ? 1 : 0); }

bool is_leap(long long year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

} // namespace

// The runtime's own breakdown covers only years 1970-3000; this one covers
// every year that fits the record, by the proleptic Gregorian calendar.
bool break_down_utc(long long seconds, std::tm* out)
{
    const long long days = floor_div(seconds, 86400);
    const long long second_of_day = seconds - days * 86400;

    // The civil date of a day count, in 400-year eras starting on 1 March.
    const long long shifted = days + 719468;
    const long long era = floor_div(shifted, 146097);
    const long long day_of_era = shifted - era * 146097;
    const long long year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const long long day_from_march = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const long long month_from_march = (5 * day_from_march + 2) / 153;
    const long long month = month_from_march < 10 ? month_from_march + 2 : month_from_march - 10; // 0-11
    const long long year = year_of_era + era * 400 + (month < 2 ? 1 : 0);
    if (year - 1900 > INT_MAX || year - 1900 < INT_MIN)
        return false;

    static const int days_before_month[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    const int day_of_month = static_cast<int>(day_from_march - (153 * month_from_march + 2) / 5 + 1);
    out->tm_year = static_cast<int>(year - 1900);
    out->tm_mon = static_cast<int>(month);
    out->tm_mday = day_of_month;
    out->tm_yday = days_before_month[month] + day_of_month - 1 + (month >= 2 && is_leap(year) ? 1 : 0);
    out->tm_wday = static_cast<int>(days + 4 - floor_div(days + 4, 7) * 7); // 1970-01-01 was a Thursday
    out->tm_hour = static_cast<int>(second_of_day / 3600);
    out->tm_min = static_cast<int>(second_of_day / 60 % 60);
    out->tm_sec = static_cast<int>(second_of_day % 60);
    out->tm_isdst = 0;
    return true;
}

// The system's UTC clock, not the runtime's time(), which derives UTC from
// the local time and TZ and is wrong when the two disagree.
bool read_utc_time(std::tm* out)
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    const unsigned long long ticks = (static_cast<unsigned long long>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    // 100-nanosecond ticks since 1601-01-01, 11644473600 seconds before 1970.
    const long long seconds = static_cast<long long>(ticks / 10000000ULL) - 11644473600LL;
    return break_down_utc(seconds, out);
}
