#include "stamprename/name_template.h"

namespace {

constexpr const char* weekday_abbreviations[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* weekday_names[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
constexpr const char* month_abbreviations[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr const char* month_names[] = {"January", "February", "March",     "April",   "May",      "June",
                                       "July",    "August",   "September", "October", "November", "December"};

// The short and long date pictures and the time picture, with every number
// at full width.
constexpr const char* short_date = "%m/%d/%y";
constexpr const char* long_date = "%A, %B %d, %Y";
constexpr const char* time_of_day = "%H:%M:%S";

// The output so far. `free` counts the bytes left, the NUL's included, so an
// element fits only while it leaves at least one byte free.
struct name_output {
    char* next;
    std::size_t free;
};

bool put_char(name_output& out, char c)
{
    if (out.free <= 1)
        return false;
    *out.next++ = c;
    --out.free;
    return true;
}

bool put_text(name_output& out, const char* text)
{
    for (; *text != '\0'; ++text) {
        if (!put_char(out, *text))
            return false;
    }
    return true;
}

template <std::size_t n>
bool put_name(name_output& out, const char* const (&names)[n], int index)
{
    // A field out of its range names nothing rather than reading past the table.
    if (index < 0 || static_cast<std::size_t>(index) >= n)
        return true;
    return put_text(out, names[index]);
}

// Writes value in decimal: with width > 0 as exactly width digits (leading
// zeros, high digits dropped), with width 0 in as few digits as it takes.
bool put_number(name_output& out, long long value, int width)
{
    if (value < 0 && !put_char(out, '-'))
        return false;
    unsigned long long magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                             : static_cast<unsigned long long>(value);
    char digits[20];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (width == 0 ? magnitude != 0 : count < width);
    const std::size_t length = static_cast<std::size_t>(count);
    if (out.free <= length)
        return false;
    while (count > 0)
        *out.next++ = digits[--count];
    out.free -= length;
    return true;
}

// The week of the year, for weeks that start on the day whose offset is 0,
// given today's offset in its week; days before the first such day are in
// week 0.
long long week_of_year(const std::tm& time, int offset)
{
    return (static_cast<long long>(time.tm_yday) + 7 - offset) / 7;
}

bool expand(name_output& out, const char* name_template, const std::tm& time, const zone_names& zones);

bool expand_conversion(name_output& out, char conversion, bool alternate, const std::tm& time,
                       const zone_names& zones)
{
    const int two = alternate ? 0 : 2;
    const long long year = static_cast<long long>(time.tm_year) + 1900;
    switch (conversion) {
    case 'a': return put_name(out, weekday_abbreviations, time.tm_wday);
    case 'A': return put_name(out, weekday_names, time.tm_wday);
    case 'b': return put_name(out, month_abbreviations, time.tm_mon);
    case 'B': return put_name(out, month_names, time.tm_mon);
    case 'c':
        return expand(out, alternate ? long_date : short_date, time, zones) && put_char(out, ' ') &&
               expand(out, time_of_day, time, zones);
    case 'd': return put_number(out, time.tm_mday, two);
    case 'H': return put_number(out, time.tm_hour, two);
    case 'I': return put_number(out, time.tm_hour % 12 == 0 ? 12 : time.tm_hour % 12, two);
    case 'j': return put_number(out, static_cast<long long>(time.tm_yday) + 1, alternate ? 0 : 3);
    case 'm': return put_number(out, static_cast<long long>(time.tm_mon) + 1, two);
    case 'M': return put_number(out, time.tm_min, two);
    case 'p': return put_text(out, time.tm_hour < 12 ? "AM" : "PM");
    case 'S': return put_number(out, time.tm_sec, two);
    case 'U': return put_number(out, week_of_year(time, time.tm_wday), two);
    case 'w': return put_number(out, time.tm_wday, 1);
    case 'W': return put_number(out, week_of_year(time, (time.tm_wday + 6) % 7), two);
    case 'x': return expand(out, alternate ? long_date : short_date, time, zones);
    case 'X': return expand(out, time_of_day, time, zones);
    case 'y': return put_number(out, (year % 100 + 100) % 100, two);
    case 'Y': return put_number(out, year, alternate ? 0 : 4);
    case 'Z':
    case 'z': return put_text(out, time.tm_isdst > 0 ? zones.daylight : zones.standard);
    case '%': return put_char(out, '%');
    default: return true;
    }
}

bool expand(name_output& out, const char* name_template, const std::tm& time, const zone_names& zones)
{
    const char* p = name_template;
    while (*p != '\0') {
        if (*p != '%') {
            if (!put_char(out, *p++))
                return false;
            continue;
        }
        ++p;
        const bool alternate = *p == '#';
        if (alternate)
            ++p;
        if (*p == '\0')
            break;
        if (!expand_conversion(out, *p++, alternate, time, zones))
            return false;
    }
    return true;
}

} // namespace

std::size_t build_destination_name(const char* name_template, const std::tm& time, const zone_names& zones,
                                   char* out, std::size_t capacity)
{
    name_output output{out, capacity};
    if (!expand(output, name_template, time, zones))
        return 0;
    const std::size_t length = capacity - output.free;
    if (length == 0)
        return 0;
    *output.next = '\0';
    return length;
}
