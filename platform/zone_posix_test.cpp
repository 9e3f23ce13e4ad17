/*
 * Drives read_zone_names() through TZ in the process environment, which the tests share, so each
 * sets it before the call and unsets it at the end.
 */
#include "platform/zone.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

namespace {

struct zone_case {
    const char* tz; // nullptr: unset
    const char* standard;
    const char* daylight;
};

TEST(ReadZoneNames, TakesNamesFromTzOrTheSystem)
{
    // EST5 matches the short form, which returns before the PST and PDT fallback, so its daylight
    // name stays empty.
    const zone_case cases[] = {
        {"EST5EDT", "EST", "EDT"},
        {"XYZ-3ABC", "XYZ", "ABC"},
        {"ABC+10:30DEFG", "ABC", "DEF"},
        {"EST5", "EST", ""},
        {"Europe/Berlin", "CET", "CEST"},
        {":Europe/Berlin", "CET", "CEST"},
        {"<+03>-3", "+03", "+03"},
        {"UTC", "UTC", "UTC"},
        {"", "UTC", "UTC"},
        {"AB", "PST", "PDT"},
        {"E", "PST", "PDT"},
    };
    for (const zone_case& c : cases) {
        setenv("TZ", c.tz, 1);
        zone_names names{};
        read_zone_names(&names);
        EXPECT_STREQ(names.standard, c.standard) << "TZ=" << c.tz;
        EXPECT_STREQ(names.daylight, c.daylight) << "TZ=" << c.tz;
    }
    unsetenv("TZ");
}

TEST(ReadZoneNames, CutsLongNamesTo63Characters)
{
    const std::string name(100, 'Q');
    // The leading '<' is no letter, so the name skips the three-letter short form and meets the
    // 63-character limit after tzset().
    setenv("TZ", ("<" + name + ">5").c_str(), 1);
    zone_names names{};
    read_zone_names(&names);
    unsetenv("TZ");
    EXPECT_EQ(std::string(names.standard), name.substr(0, 63));
}

} // namespace
