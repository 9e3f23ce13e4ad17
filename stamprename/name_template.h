#pragma once

#include <cstddef>
#include <ctime>

#include "platform/zone.h"

// Expands name_template against the broken-down time into out, which holds
// capacity bytes. Plain bytes are copied; a conversion is '%', an optional
// '#' (alternate form: numbers without leading zeros, long date for %c and
// %x), and one conversion character, expanded in the fixed "C"-locale forms.
// An unknown conversion character, or one missing at the template's end,
// produces nothing. %Z and %z give zones.daylight when time.tm_isdst > 0,
// zones.standard otherwise.
//
// Returns the length of the name, which is stored with a terminating NUL, or
// 0 when the name and its NUL do not fit in capacity or the name is empty.
// On 0 the contents of out are unspecified; nothing past capacity is
// written.
std::size_t build_destination_name(const char* name_template, const std::tm& time,
                                   const zone_names& zones, char* out, std::size_t capacity);
