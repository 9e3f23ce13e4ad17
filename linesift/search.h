#pragma once

#include <cstddef>

// The literal search: where a literal may occur in the input as read, and
// whether a chunk holds it. Every comparison of the literal's bytes with
// text is made here and in the filter kernels (search_kernel.h).

// How a literal's occurrences in the text show in the input as read, whose
// CR LF pairs are not yet LF and whose 0x1A ends the text.
enum class input_form {
    same, // as they are: the literal holds no LF and does not end in a CR, or is a lone LF
    lone_cr_last, // it ends in a CR, which the input holds before any byte but an LF
    line_end, // it ends in an LF, which the input holds as an LF or as CR LF
    nowhere, // no text holds it: it holds a 0x1A, or an LF before its last byte
    everywhere, // it is empty: every chunk that does not begin with a NUL holds it
};

// The terms of the linear search (Two-Way, by Crochemore and Perrin) for
// one needle: where its critical factorization cuts it, and its period.
struct two_way_terms {
    std::size_t critical;
    std::size_t period;
    bool periodic; // the part before the cut repeats with the period
};

struct literal {
    const char* text;
    std::size_t length;
    input_form form;
    // The bytes looked for in the input: text[0, input_length), the
    // literal less a last LF.
    std::size_t input_length;
    // Whether a chunk that the search of the input does not reach can be
    // passed over unread: for every literal but the empty one (tests clear
    // it, to read every chunk).
    bool skippable;
    two_way_terms whole; // for text[0, length), in chunks
    two_way_terms input; // for text[0, input_length), in the input
};

literal prepare_literal(const char* expr);

// Where an occurrence is, when none was seen.
constexpr std::size_t no_occurrence = static_cast<std::size_t>(-1);

// What a search has learnt of the text so far, for one run: the places of
// the literal's bytes that the filter tests, measured from the text, and
// how its candidates have fared.
struct literal_search {
    const literal* sought;
    std::size_t offsets[3];
    bool measured; // offsets hold the places measured
    bool measured_again; // since the search started, or a linear stretch ended
    long long credit; // see byte_filter
    long long linear_left; // the bytes left to the linear search, if above 0
    long long stretch; // the bytes the linear search takes at a time (tests shrink it)
};

literal_search start_search(const literal& sought);

// The first place in [begin, end), the bytes the reader holds, where an
// occurrence of the literal in the input starts (the CR of a CR LF pair,
// for an LF) and lies wholly within [begin, end) with the byte that decides
// it, or ends at end with its CR (which the reader lets end its bytes only
// as a lone CR), or the first `stop` byte there (a byte the literal does
// not hold), whichever comes first; nullptr when there is neither. For the
// forms same, lone_cr_last and line_end.
const char* find_in_input(literal_search& search, const char* begin, const char* end, char stop);

// Whether chunk[0, length), a chunk up to its first NUL, holds the literal;
// at is where the search found its first occurrence in the input from the
// chunk's start, or no_occurrence.
bool chunk_holds(const literal& sought, const char* chunk, std::size_t length, std::size_t at);

// The first occurrence of needle[0, length) in [begin, end), or nullptr,
// in time linear in the text and the needle whatever their bytes. Terms
// from two_way_terms_of(needle, length).
const char* find_linear(const char* needle, std::size_t length, const two_way_terms& terms, const char* begin,
                        const char* end);
two_way_terms two_way_terms_of(const char* needle, std::size_t length);
