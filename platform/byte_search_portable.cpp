// The search for a C library that lacks memmem. find_bytes is the Two-Way
// algorithm of Crochemore and Perrin: linear time, constant memory.

#include "platform/byte_search.h"

#include <cstring>

namespace {

using offset = std::ptrdiff_t;

unsigned char at(const char* text, offset i) { return static_cast<unsigned char>(text[i]); }

// The start (minus one) and period of the needle's maximal suffix, by byte
// order, or by reversed byte order when `reversed`.
void maximal_suffix(const char* needle, offset length, bool reversed, offset* start, offset* period)
{
    offset suffix = -1;
    offset j = 0;
    offset k = 1;
    offset p = 1;
    while (j + k < length) {
        const unsigned char a = at(needle, j + k);
        const unsigned char b = at(needle, suffix + k);
        if (reversed ? a > b : a < b) {
            j += k;
            k = 1;
            p = j - suffix;
        } else if (a == b) {
            if (k != p) {
                ++k;
            } else {
                j += p;
                k = 1;
            }
        } else {
            suffix = j;
            j = suffix + 1;
            k = p = 1;
        }
    }
    *start = suffix;
    *period = p;
}

} // namespace

const char* find_bytes(const char* text, std::size_t length, const char* needle, std::size_t needle_length)
{
    const offset n = static_cast<offset>(length);
    const offset m = static_cast<offset>(needle_length);
    if (m == 0)
        return text;
    if (m > n)
        return nullptr;

    // The critical factorization: needle = needle[0, ell] needle(ell, m).
    offset ell, period, other_ell, other_period;
    maximal_suffix(needle, m, false, &ell, &period);
    maximal_suffix(needle, m, true, &other_ell, &other_period);
    if (other_ell > ell) {
        ell = other_ell;
        period = other_period;
    }

    if (std::memcmp(needle, needle + period, static_cast<std::size_t>(ell + 1)) == 0) {
        // A periodic needle: after a shift by the period, the prefix already
        // matched need not be compared again.
        offset memory = -1;
        for (offset j = 0; j <= n - m;) {
            offset i = (ell > memory ? ell : memory) + 1;
            while (i < m && at(needle, i) == at(text, i + j))
                ++i;
            if (i < m) {
                j += i - ell;
                memory = -1;
                continue;
            }
            i = ell;
            while (i > memory && at(needle, i) == at(text, i + j))
                --i;
            if (i <= memory)
                return text + j;
            j += period;
            memory = m - period - 1;
        }
        return nullptr;
    }

    const offset shift = (ell + 1 > m - ell - 1 ? ell + 1 : m - ell - 1) + 1;
    for (offset j = 0; j <= n - m;) {
        offset i = ell + 1;
        while (i < m && at(needle, i) == at(text, i + j))
            ++i;
        if (i < m) {
            j += i - ell;
            continue;
        }
        i = ell;
        while (i >= 0 && at(needle, i) == at(text, i + j))
            --i;
        if (i < 0)
            return text + j;
        j += shift;
    }
    return nullptr;
}
