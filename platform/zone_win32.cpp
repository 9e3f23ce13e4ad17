#include "platform/zone.h"
#include "platform/detail/zone_name_copy.h"

#include <cstdlib>
#include <cwchar>
#include <windows.h>

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The runtime's TZ form "SSS[+|-]h[h][:mm[:ss]][DDD]": the first three
// characters name standard time, the three after the offset daylight time.
// A shorter setting gives what it has.
void read_tz_names(const char* tz, zone_names* out)
{
    copy_zone_name(out->standard, tz, 3);
    const char* p = tz;
    for (int i = 0; i < 3 && *p != '\0'; ++i)
        ++p;
    if (*p == '+' || *p == '-')
        ++p;
    while (is_digit(*p) || *p == ':')
        ++p;
    copy_zone_name(out->daylight, p, 3);
}

// A system zone name, in the ANSI code page, cut to 63 bytes; characters
// the code page lacks become the system's default character.
void convert_name(char (&target)[64], const WCHAR* name, std::size_t capacity)
{
    const int length = static_cast<int>(wcsnlen(name, capacity));
    char converted[4 * 32 + 1];
    const int size = WideCharToMultiByte(CP_ACP, 0, name, length, converted, static_cast<int>(sizeof converted) - 1,
                                         nullptr, nullptr);
    converted[size > 0 ? size : 0] = '\0';
    copy_zone_name(target, converted, 63);
}

} // namespace

void read_zone_names(zone_names* out)
{
    out->standard[0] = out->daylight[0] = '\0';
    const char* tz = std::getenv("TZ");
    if (tz != nullptr && tz[0] != '\0') {
        read_tz_names(tz, out);
        return;
    }
    TIME_ZONE_INFORMATION zone;
    if (GetTimeZoneInformation(&zone) != TIME_ZONE_ID_INVALID) {
        convert_name(out->standard, zone.StandardName, sizeof zone.StandardName / sizeof zone.StandardName[0]);
        convert_name(out->daylight, zone.DaylightName, sizeof zone.DaylightName / sizeof zone.DaylightName[0]);
    }
    if (out->standard[0] == '\0')
        copy_zone_name(out->standard, "PST", 3);
    if (out->daylight[0] == '\0')
        copy_zone_name(out->daylight, "PDT", 3);
}
