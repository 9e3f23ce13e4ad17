#pragma once

#include <cstdint>
#include <cstring>

#include "linesift/literal.h"

// Whether the literal occurs at p, which holds at least its length. Its
// first 16 bytes (8, if it is shorter) are compared as words before the
// runtime's memcmp is called: most candidates of a long literal differ
// there, and the call costs far more than the compare, under Wine above all.
inline bool literal_at(const literal_finder& literal, const char* p)
{
    std::size_t same = 0;
    const std::size_t as_words = literal.length >= 16 ? 16 : literal.length >= 8 ? 8 : 0;
    for (; same < as_words; same += 8) {
        std::uint64_t here;
        std::uint64_t wanted;
        std::memcpy(&here, p + same, 8);
        std::memcpy(&wanted, literal.text + same, 8);
        if (here != wanted)
            return false;
    }
    return std::memcmp(p + same, literal.text + same, literal.length - same) == 0;
}

// The processor's part of find_literal(): for a literal of 2 bytes or more,
// the first place in [begin, last] where an occurrence starts or a `stop`
// byte is, or nullptr. From every start up to last the text holds both the
// literal and the bytes at its rare offsets: last is at most the last start
// at which it fits, and earlier for the start of a longer literal, whose
// rare pair may lie past the start's end.
using rare_pair_search = const char* (*)(const literal_finder& literal, const char* begin, const char* last,
                                         char stop);

// The fastest search this processor has.
rare_pair_search best_rare_pair_search();

// find_literal() with the given search for the common case.
const char* find_literal_with(rare_pair_search search, const literal_finder& literal, const char* begin,
                              const char* end, char stop);
