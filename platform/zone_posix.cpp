#include "platform/zone.h"
#include "platform/detail/zone_name_copy.h"

#include <cstdlib>
#include <ctime>

namespace {

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The short form "SSS[+|-]h[h][:mm[:ss]][DDD]", such as EST5EDT, names its
// zones by its first three letters and the three characters after the offset.
bool read_short_form(const char* tz, zone_names* out)
{
    if (!is_letter(tz[0]) || !is_letter(tz[1]) || !is_letter(tz[2]))
        return false;
    const char* p = tz + 3;
    if (*p != '+' && *p != '-' && !is_digit(*p))
        return false;
    copy_zone_name(out->standard, tz, 3);
    if (*p == '+' || *p == '-')
        ++p;
    while (is_digit(*p) || *p == ':')
        ++p;
    copy_zone_name(out->daylight, p, 3);
    return true;
}

} // namespace

void read_zone_names(zone_names* out)
{
    const char* tz = std::getenv("TZ");
    if (tz != nullptr && read_short_form(tz, out))
        return;
    // Any other setting (a zone file name, an angle-bracketed name, none at
    // all) is the C library's to interpret.
    tzset();
    copy_zone_name(out->standard, tzname[0] != nullptr ? tzname[0] : "", 63);
    copy_zone_name(out->daylight, tzname[1] != nullptr ? tzname[1] : "", 63);
    if (out->standard[0] == '\0')
        copy_zone_name(out->standard, "PST", 3);
    if (out->daylight[0] == '\0')
        copy_zone_name(out->daylight, "PDT", 3);
}
