/*
 * Checks the conversion of a count of seconds since 1970 into calendar fields, and the reading of
 * the system clock built on it. A table of moments picked at the edges of the calendar goes
 * through break_down_utc(), and counts too large either way must be refused.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

namespace {

struct date_case {
    // Seconds since 1970-01-01 00:00:00 UTC, negative before it.
    long long seconds;
    // In std::tm's units: years from 1900, months and days of the year from 0, weekdays from
    // Sunday as 0.
    int year, month, day, hour, minute, second, weekday, day_of_year;
};

TEST(BreakDownUtc, GivesTheCalendarDate)
{
    // The row for -1 needs division that rounds down: day -1, second 86399, so 23:59:59 on
    // 1969-12-31.
    const date_case cases[] = {
        {0, 70, 0, 1, 0, 0, 0, 4, 0},
        {-1, 69, 11, 31, 23, 59, 59, 3, 364},
        {951782400, 100, 1, 29, 0, 0, 0, 2, 59},       // 2000-02-29
        {1078841229, 104, 2, 9, 14, 7, 9, 2, 68},      // 2004-03-09 14:07:09
        {1104451199, 104, 11, 30, 23, 59, 59, 4, 364}, // 2004-12-30, a leap year's 365th day
        {1104537599, 104, 11, 31, 23, 59, 59, 5, 365},
        {2147483647, 138, 0, 19, 3, 14, 7, 2, 18},     // the last second of 32-bit time
        {2208988800, 140, 0, 1, 0, 0, 0, 0, 0},        // 2040-01-01
        {4107542400, 200, 2, 1, 0, 0, 0, 1, 59},       // 2100-03-01: 2100 is no leap year
        {253402300799, 8099, 11, 31, 23, 59, 59, 5, 364}, // 9999-12-31 23:59:59
        {-62135596800, -1899, 0, 1, 0, 0, 0, 1, 0},    // 0001-01-01
    };
    for (const date_case& c : cases) {
        std::tm time{};
        // A wrong value beforehand, so that the check for 0 shows the call wrote the field.
        time.tm_isdst = 1;
        ASSERT_TRUE(break_down_utc(c.seconds, &time)) << c.seconds;
        EXPECT_EQ(time.tm_year, c.year) << c.seconds;
        EXPECT_EQ(time.tm_mon, c.month) << c.seconds;
        EXPECT_EQ(time.tm_mday, c.day) << c.seconds;
        EXPECT_EQ(time.tm_hour, c.hour) << c.seconds;
        EXPECT_EQ(time.tm_min, c.minute) << c.seconds;
        EXPECT_EQ(time.tm_sec, c.second) << c.seconds;
        EXPECT_EQ(time.tm_wday, c.weekday) << c.seconds;
        EXPECT_EQ(time.tm_yday, c.day_of_year) << c.seconds;
        EXPECT_EQ(time.tm_isdst, 0) << c.seconds;
    }
}

TEST(BreakDownUtc, FailsWhenTheYearDoesNotFit)
{
    std::tm time{};
    // 2^62 seconds is about 146 billion years, far past what an int tm_year holds.
    EXPECT_FALSE(break_down_utc(1LL << 62, &time));
    EXPECT_FALSE(break_down_utc(-(1LL << 62), &time));
}

TEST(ReadUtcTime, ReadsAPlausibleClock)
{
    std::tm time{};
    ASSERT_TRUE(read_utc_time(&time));
    EXPECT_GE(time.tm_year, 125); // not before 2025
    EXPECT_EQ(time.tm_isdst, 0);
}

} // namespace
