#pragma once

#include <ctime>

// Reads the system clock once and breaks it down as UTC into *out, with the
// daylight-saving mark clear. Returns false, leaving *out unspecified, when
// the reading cannot be broken down (a year outside the range of int).
bool read_utc_time(std::tm* out);

// Breaks a count of seconds since 1970-01-01 00:00:00 UTC down as UTC, with
// the daylight-saving mark clear. Returns false when that is not possible.
bool break_down_utc(long long seconds, std::tm* out);
