/*
 * Under a zone one hour ahead of UTC, a breakdown in local time would give hour 15, not 14.
 */
#include "platform/clock.h"

#include <cstdlib>
#include <gtest/gtest.h>

TEST(BreakDownUtc, BreaksDownAsUtcWhateverTheZone)
{
    setenv("TZ", "CET-1", 1);
    tzset();
    std::tm time{};
    ASSERT_TRUE(break_down_utc(1078841229LL, &time)); // 2004-03-09 14:07:09 UTC
    unsetenv("TZ");
    EXPECT_EQ(time.tm_hour, 14);
    EXPECT_EQ(time.tm_min, 7);
    EXPECT_EQ(time.tm_sec, 9);
    EXPECT_EQ(time.tm_wday, 2);
    // Counted from 0: 31 + 29 + 8.
    EXPECT_EQ(time.tm_yday, 68);
}
