/*
 * Checks build_destination_name against fixed tables, the C library's strftime and a range of
 * buffer sizes. Dates start as civil fields, become seconds since 1970 and are broken down by
 * break_down_utc, so each weekday and day of the year is computed rather than typed in. Most tests
 * then go through expand, which turns a returned 0 into a marker string; the capacity sweep calls
 * the function directly, because it must look at the raw buffer.
 */
#include "stamprename/name_template.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

#include "platform/clock.h"

namespace {

// Days since 1970-01-01 of a Gregorian date; a day past the month's end
// runs on into the next.
long long days_from_civil(long long year, int month, int day)
{
    // Years are counted from March, so a leap day falls at a year's end: January and February
    // belong to the year before.
    year -= month <= 2 ? 1 : 0;
    // Division truncates toward zero, so negative years are shifted by 399 to round down.
    const long long era = (year >= 0 ? year : year - 399) / 400;
    const long long year_of_era = year - era * 400;
    // From March on, month lengths repeat every five months with 153 days in all. The day is
    // simply added, which is what lets it run past the month's end.
    const long long day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const long long day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    // An era is 400 years, or 146097 days. 2004-03-09 gives era 5, year 4 and day 8, thus 730485 +
    // 1469 - 719468 = 12486.
    return era * 146097 + day_of_era - 719468;
}

std::tm utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    const long long seconds = days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    std::tm result{};
    EXPECT_TRUE(break_down_utc(seconds, &result));
    return result;
}

// Month, day, minute and second have one digit each, so leading zeros show, and the hour is past
// noon, so %p gives PM.
const std::tm tuesday = utc(2004, 3, 9, 14, 7, 9);
const zone_names zones = {"XST", "XDT"};

// The expansion as a string, or "<fail>" for 0.
std::string expand(const std::string& name_template, const std::tm& time = tuesday, std::size_t capacity = 260)
{
    // Must stay larger than any capacity passed in; the default is 260.
    char out[512];
    const std::size_t length = build_destination_name(name_template.c_str(), time, zones, out, capacity);
    if (length == 0)
        return "<fail>";
    EXPECT_EQ(length, std::strlen(out));
    return std::string(out, length);
}

struct expansion_case {
    const char* name_template;
    std::tm time;
    const char* expected;
};

TEST(BuildDestinationName, ExpandsEveryConversion)
{
    // 2004 began on a Thursday, so the %U and %W cases straddle the first Sunday, January 4, and
    // the first Monday, January 5: on the 4th %U is already 01 while %W is still 00.
    const expansion_case cases[] = {
        {"log-%Y%m%d.txt", tuesday, "log-20040309.txt"},
        {"archive.txt", tuesday, "archive.txt"},
        {"%a %A %b %B", tuesday, "Tue Tuesday Mar March"},
        {"%#a %#A %#b %#B %#p %#X", tuesday, "Tue Tuesday Mar March PM 14:07:09"},
        {"%x|%X|%c", tuesday, "03/09/04|14:07:09|03/09/04 14:07:09"},
        {"%#x", tuesday, "Tuesday, March 09, 2004"},
        {"%#c", tuesday, "Tuesday, March 09, 2004 14:07:09"},
        {"%#x", utc(2004, 3, 5), "Friday, March 05, 2004"},
        {"%d %#d", utc(2004, 3, 5), "05 5"},
        {"%j %#j", utc(2004, 1, 1), "001 1"},
        {"%j", tuesday, "069"},
        {"%H %#H %M %#M %S %#S", utc(2004, 3, 9, 0, 0, 0), "00 0 00 0 00 0"},
        {"%I%p", utc(2004, 3, 9, 0, 30), "12AM"},
        {"%I%p", utc(2004, 3, 9, 12, 30), "12PM"},
        {"%#I", utc(2004, 3, 9, 13, 5), "1"},
        {"%m %#m", utc(2004, 11, 1), "11 11"},
        {"%U %W", utc(2004, 1, 1), "00 00"},
        {"%U %W", utc(2004, 1, 5), "01 01"},
        {"%U %W", utc(2004, 1, 4), "01 00"},
        {"%#U %#W", utc(2004, 1, 4), "1 0"},
        {"%w %#w", tuesday, "2 2"},
        {"%%", tuesday, "%"},
        {"100%%", tuesday, "100%"},
        {"%#%", tuesday, "%"},
        {"%Y %#Y %y %#y", tuesday, "2004 2004 04 4"},
        {"%Y %y", utc(2040, 1, 1), "2040 40"},
        {"%Z-%z-%#Z", tuesday, "XST-XST-XST"},
        {"a%Qb", tuesday, "ab"},
        {"%#Qx", tuesday, "x"},
        {"name%", tuesday, "name"},
        {"name%#", tuesday, "name"},
    };
    for (const expansion_case& c : cases)
        EXPECT_EQ(expand(c.name_template, c.time), c.expected) << "template " << c.name_template;
}

TEST(BuildDestinationName, TakesTheDaylightNameOnlyWithTheMark)
{
    std::tm daylight = tuesday;
    daylight.tm_isdst = 1;
    EXPECT_EQ(expand("%Z %z", daylight), "XDT XDT");
}

TEST(BuildDestinationName, FailsOnAnEmptyExpansion)
{
    for (const char* name_template : {"", "%Q", "%Q%#k%", "%", "%#"})
        EXPECT_EQ(expand(name_template), "<fail>") << "template " << name_template;
}

// The C library's strftime agrees with these conversions in the "C" locale;
// sweep every day of some years, leap years and both week-start cases included.
TEST(BuildDestinationName, AgreesWithStrftimeOverWholeYears)
{
// A macro, so that strftime receives a literal format the compiler can check. The zone conversions
// are left out: strftime's %z is a numeric offset, not a name.
#define SWEPT_TEMPLATE "%a %A %b %B %d %H %I %j %m %M %p %S %U %w %W %y %Y %%"
    const char* name_template = SWEPT_TEMPLATE;
    for (int year : {1999, 2000, 2004, 2021, 2023, 2038, 2040, 2100}) {
        for (int day = 0; day < 366; ++day) {
            // Day 365 is December 31 in a leap year and January 1 of the next year otherwise. The
            // factors 7 and 13 share no divisor with 24 and 60, so every hour and second comes up.
            std::tm time = utc(year, 1, 1 + day, (day * 7) % 24, day % 60, (day * 13) % 60);
            char expected[256];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-y2k"
            std::strftime(expected, sizeof expected, SWEPT_TEMPLATE, &time);
#pragma GCC diagnostic pop
            ASSERT_EQ(expand(name_template, time), expected) << "year " << year << " day " << day;
        }
    }
}

// One of each kind of element, placed last: plain text, a name, a fixed-width
// number, an alternate-form number, a picture, %c's time part after its blank.
TEST(BuildDestinationName, NeedsRoomForTheWholeNameAndItsNul)
{
    const char* last_elements[] = {"b", "%A", "%Z", "%d", "%j", "%Y", "%#d", "%#Y", "%%", "%x", "%#x", "%c", "%#c"};
    for (const char* element : last_elements) {
        const std::size_t element_length = expand(element).size();
        // The default capacity of 260 leaves 259 bytes beside the NUL. For %x, 8 bytes long, 251
        // letters fit and 252 do not.
        const std::string fits(259 - element_length, 'a');
        const std::string too_long(260 - element_length, 'a');
        EXPECT_EQ(expand(fits + element).size(), 259u) << "element " << element;
        EXPECT_EQ(expand(too_long + element), "<fail>") << "element " << element;
    }
    EXPECT_EQ(expand(std::string(259, 'p')), std::string(259, 'p'));
    EXPECT_EQ(expand(std::string(260, 'p')), "<fail>");
}

TEST(BuildDestinationName, FailsWhenTheDatePartOfCUsesUpTheRoom)
{
    // 251 + "03/09/04" leaves one byte, which the blank would take.
    EXPECT_EQ(expand(std::string(251, 'a') + "%c"), "<fail>");
    // The same prefix with the date alone fills all 259 bytes, so the failure above comes from
    // what %c adds after its date.
    EXPECT_EQ(expand(std::string(251, 'a') + "%x"), std::string(251, 'a') + "03/09/04");
}

// For every capacity from 0 up, the expansion succeeds exactly when the name
// and its NUL fit, and never writes a byte past the capacity.
TEST(BuildDestinationName, NeverWritesPastItsCapacity)
{
    for (const char* name_template : {"x", "ab%d", "%#c", "%A%%%#j", "%Z.%c"}) {
        const std::string full = expand(name_template);
        // For "x" this tries 0 to 3: 0 and 1 fail, 2 is the exact fit, and 3 has a byte to spare.
        for (std::size_t capacity = 0; capacity <= full.size() + 2; ++capacity) {
            char out[64];
            std::memset(out, '~', sizeof out);
            const std::size_t length = build_destination_name(name_template, tuesday, zones, out, capacity);
            if (capacity > full.size()) {
                EXPECT_EQ(length, full.size());
                EXPECT_EQ(std::string(out), full);
            } else {
                EXPECT_EQ(length, 0u) << name_template << " capacity " << capacity;
            }
            // Starts at capacity, not at the name's length, since bytes inside the capacity may
            // hold anything after a failure.
            for (std::size_t i = capacity; i < sizeof out; ++i)
                ASSERT_EQ(out[i], '~') << name_template << " capacity " << capacity << " byte " << i;
        }
    }
}

} // namespace
