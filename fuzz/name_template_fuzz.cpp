// Fuzzes build_destination_name: any template bytes, any broken-down time
// in range, any capacity from 0 up, checked against a plain model.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "stamprename/name_template.h"

namespace {

// Takes values off the front of the fuzz input; data and size move together, so what is left can
// be used directly as well.
struct byte_reader {
    const std::uint8_t* data;
    std::size_t size;
    // Joins up to three bytes, the first one highest, and reduces them to 0 to range - 1: bytes 01
    // 00 00 are 65536, which for range 12 gives 4. Three bytes reach 16777215, enough for the
    // widest range used here. With no input left the value is 0.
    unsigned take(unsigned range)
    {
        unsigned value = 0;
        for (int i = 0; i < 3 && size > 0; ++i, ++data, --size)
            value = value << 8 | *data;
        return range == 0 ? 0 : value % range;
    }
};

const char* const weekdays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
const char* const months[] = {"January", "February", "March",     "April",   "May",      "June",
                              "July",    "August",   "September", "October", "November", "December"};

// Decimal, as the expansion writes it: width > 0 keeps the low width digits
// with leading zeros, width 0 all digits; a minus sign in front if negative.
std::string number(long long value, int width)
{
    // The sign is set aside so that width counts digits only: -5 at width 4 becomes -0005. The
    // largest values passed are years of about a million, so the negation cannot overflow.
    std::string digits = std::to_string(value < 0 ? -value : value);
    if (width > 0) {
        // Keeps the low digits, so 12345 at width 4 gives 2345. It also ensures that the
        // subtraction for the padding below cannot wrap.
        if (digits.size() > static_cast<std::size_t>(width))
            digits = digits.substr(digits.size() - static_cast<std::size_t>(width));
        digits = std::string(static_cast<std::size_t>(width) - digits.size(), '0') + digits;
    }
    return (value < 0 ? "-" : "") + digits;
}

// Expands the whole template with no regard to capacity; the caller decides from the length
// whether the real function should have failed.
std::string model(const std::string& name_template, const std::tm& t, const zone_names& zones)
{
    std::string out;
    const long long year = static_cast<long long>(t.tm_year) + 1900;
    for (std::size_t i = 0; i < name_template.size(); ++i) {
        if (name_template[i] != '%') {
            out += name_template[i];
            continue;
        }
        bool alternate = false;
        // Only one # is taken as the flag. In %## the second is the conversion character, which
        // matches no case and writes nothing.
        if (i + 1 < name_template.size() && name_template[i + 1] == '#') {
            alternate = true;
            ++i;
        }
        // A template that ends in % or %# writes nothing for it.
        if (i + 1 >= name_template.size())
            break;
        const char c = name_template[++i];
        // Width 0 drops the leading zeros: day 5 is 05 for %d and 5 for %#d.
        const int w2 = alternate ? 0 : 2;
        // The remainder of a negative year is negative in C++, so 100 is added and reduced again:
        // year -1 gives 99.
        const std::string short_date = number(t.tm_mon + 1, 2) + "/" + number(t.tm_mday, 2) + "/" +
                                       number(((year % 100) + 100) % 100, 2);
        const std::string long_date = std::string(weekdays[t.tm_wday]) + ", " + months[t.tm_mon] + " " +
                                      number(t.tm_mday, 2) + ", " + number(year, 4);
        const std::string clock = number(t.tm_hour, 2) + ":" + number(t.tm_min, 2) + ":" + number(t.tm_sec, 2);
        switch (c) {
        case 'a': out += std::string(weekdays[t.tm_wday], 3); break;
        case 'A': out += weekdays[t.tm_wday]; break;
        case 'b': out += std::string(months[t.tm_mon], 3); break;
        case 'B': out += months[t.tm_mon]; break;
        case 'c': out += (alternate ? long_date : short_date) + " " + clock; break;
        case 'd': out += number(t.tm_mday, w2); break;
        case 'H': out += number(t.tm_hour, w2); break;
        // Hours 0 and 12 both give 12, and 13 gives 01.
        case 'I': out += number(t.tm_hour % 12 == 0 ? 12 : t.tm_hour % 12, w2); break;
        case 'j': out += number(t.tm_yday + 1, alternate ? 0 : 3); break;
        case 'm': out += number(t.tm_mon + 1, w2); break;
        case 'M': out += number(t.tm_min, w2); break;
        case 'p': out += t.tm_hour < 12 ? "AM" : "PM"; break;
        case 'S': out += number(t.tm_sec, w2); break;
        // Weeks start on Sunday, and the days before the first one are week 0: a Saturday with
        // tm_yday 5 gives 6 / 7 = 0, the Sunday after it 7 / 7 = 1.
        case 'U': out += number((t.tm_yday + 7 - t.tm_wday) / 7, w2); break;
        case 'w': out += number(t.tm_wday, 1); break;
        // As for U, but with the weekday renumbered so that Monday is 0 and Sunday 6.
        case 'W': out += number((t.tm_yday + 7 - (t.tm_wday + 6) % 7) / 7, w2); break;
        case 'x': out += alternate ? long_date : short_date; break;
        case 'X': out += clock; break;
        case 'y': out += number(((year % 100) + 100) % 100, w2); break;
        case 'Y': out += number(year, alternate ? 0 : 4); break;
        case 'Z':
        case 'z': out += t.tm_isdst > 0 ? zones.daylight : zones.standard; break;
        case '%': out += '%'; break;
        default: break;
        }
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The order of the takes below fixes what each input byte means; changing it gives saved
    // inputs another meaning.
    byte_reader in{data, size};
    std::tm t{};
    t.tm_year = static_cast<int>(in.take(2000000)) - 1000000;
    t.tm_mon = static_cast<int>(in.take(12));
    // The fields are drawn independently, so dates such as 31 February and weekdays that do not
    // fit the date occur too.
    t.tm_mday = 1 + static_cast<int>(in.take(31));
    t.tm_hour = static_cast<int>(in.take(24));
    t.tm_min = static_cast<int>(in.take(60));
    // Up to 60, to include a leap second.
    t.tm_sec = static_cast<int>(in.take(61));
    t.tm_wday = static_cast<int>(in.take(7));
    t.tm_yday = static_cast<int>(in.take(366));
    t.tm_isdst = static_cast<int>(in.take(2));
    const std::size_t capacity = in.take(300);
    zone_names zones{};
    const std::size_t zone_length = in.take(64);
    for (std::size_t i = 0; i < zone_length && in.size > 0; ++i, ++in.data, --in.size) {
        // Setting a bit keeps each byte from being NUL, so both names have the full length drawn.
        // Using different bits lets them differ: byte 0 gives 1 and 2.
        zones.standard[i] = static_cast<char>(*in.data | 1);
        zones.daylight[i] = static_cast<char>(*in.data | 2);
    }
    // The template ends at the first NUL, because the function under test gets it as a C string
    // and the model must see the same text.
    const std::string name_template(reinterpret_cast<const char*>(in.data), strnlen(reinterpret_cast<const char*>(in.data), in.size));

    // Exactly capacity bytes, so that a write past them is caught.
    std::unique_ptr<char[]> out(new char[capacity]);
    const std::size_t length = build_destination_name(name_template.c_str(), t, zones, out.get(), capacity);
    const std::string expected = model(name_template, t, zones);
    // An empty expansion counts as failure, as does one without room for its NUL: 10 characters
    // need a capacity of 11. Failure is reported as length 0.
    if (expected.empty() || expected.size() + 1 > capacity) {
        if (length != 0) {
            std::fprintf(stderr, "expected failure, got %zu\n", length);
            std::abort();
        }
        return 0;
    }
    if (length != expected.size() || std::memcmp(out.get(), expected.data(), length) != 0 || out[length] != '\0') {
        std::fprintf(stderr, "expected \"%s\", got %zu bytes\n", expected.c_str(), length);
        std::abort();
    }
    return 0;
}
