#include "platform/clock.h"

#include <gtest/gtest.h>

TEST(BreakDownUtc, HandlesDatesPast2038)
{
    std::tm time{};
    ASSERT_TRUE(break_down_utc(2208988800LL, &time)); // 2040-01-01 00:00:00
    EXPECT_EQ(time.tm_year, 140);
    EXPECT_EQ(time.tm_mon, 0);
    EXPECT_EQ(time.tm_mday, 1);
    EXPECT_EQ(time.tm_wday, 0);
    EXPECT_EQ(time.tm_yday, 0);
    EXPECT_EQ(time.tm_isdst, 0);
}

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
    EXPECT_EQ(time.tm_yday, 68);
}

TEST(BreakDownUtc, FailsWhenTheYearDoesNotFit)
{
    std::tm time{};
    EXPECT_FALSE(break_down_utc(1LL << 62, &time));
    EXPECT_FALSE(break_down_utc(-(1LL << 62), &time));
}
