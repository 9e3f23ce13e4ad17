#pragma once

// The local zone's names, as used by %Z and %z in name templates. Each is a
// NUL-terminated name of at most 63 characters.
struct zone_names {
    char standard[64];
    char daylight[64];
};

// Fills *out from the TZ setting or, without a usable one, from the system's
// zone; falls back to "PST" and "PDT" when neither gives a name.
void read_zone_names(zone_names* out);
