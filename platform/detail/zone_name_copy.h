#pragma once

// For the zone files: copies at most max characters of source into a zone
// name, stopping at its end, and ends it with a NUL.
inline void copy_zone_name(char (&target)[64], const char* source, int max)
{
    int n = 0;
    while (n < max && source[n] != '\0') {
        target[n] = source[n];
        ++n;
    }
    target[n] = '\0';
}
