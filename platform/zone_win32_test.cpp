#include "platform/zone.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

namespace {

void set_tz(const std::string& value) { _putenv(("TZ=" + value).c_str()); }

TEST(ReadZoneNames, TakesTheRuntimesFormOfTz)
{
    struct zone_case {
        const char* tz;
        const char* standard;
        const char* daylight;
    };
    const zone_case cases[] = {
        {"EST5EDT", "EST", "EDT"},
        {"PST8PDT", "PST", "PDT"},
        {"XYZ-3ABC", "XYZ", "ABC"},
        {"ABC+10:30:15DEFG", "ABC", "DEF"},
        {"EST5", "EST", ""},
        {"Europe/Berlin", "Eur", "ope"}, // not a form of this runtime: its first characters
        {"AB", "AB", ""},
        {"E", "E", ""},
    };
    for (const zone_case& c : cases) {
        set_tz(c.tz);
        zone_names names{};
        read_zone_names(&names);
        EXPECT_STREQ(names.standard, c.standard) << "TZ=" << c.tz;
        EXPECT_STREQ(names.daylight, c.daylight) << "TZ=" << c.tz;
    }
    set_tz("");
}

// Without TZ the names are the system's, whatever they are here; they are
// never empty and never longer than 63 bytes.
TEST(ReadZoneNames, TakesTheSystemsNamesWithoutTz)
{
    set_tz("");
    zone_names names{};
    read_zone_names(&names);
    EXPECT_GT(std::string(names.standard).size(), 0u);
    EXPECT_LE(std::string(names.standard).size(), 63u);
    EXPECT_GT(std::string(names.daylight).size(), 0u);
    EXPECT_LE(std::string(names.daylight).size(), 63u);
}

} // namespace
