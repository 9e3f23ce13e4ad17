#pragma once

#include <cstddef>

// A literal byte string prepared for fast search: the two positions in it
// whose bytes are expected to be rarest in text are tested first, the
// rarer at rare_offsets[0].
struct literal_finder {
    const char* text;
    std::size_t length;
    std::size_t rare_offsets[2];
    // Whether the occurrences in raw input are exactly those in the
    // translated text: true for a non-empty literal with no CR, no LF and
    // no 0x1A (which ends the text, so no text holds it).
    bool skippable;
};

literal_finder prepare_literal(const char* text);

// Where an occurrence is, when none was seen.
constexpr std::size_t no_occurrence = static_cast<std::size_t>(-1);

// Returns the first occurrence of the literal (length >= 1) that lies wholly
// within [begin, end), or the first `stop` byte there, whichever starts
// first; nullptr when there is neither. The literal must not hold `stop`.
const char* find_literal(const literal_finder& literal, const char* begin, const char* end, char stop);
