#include "linesift/literal.h"
#include "linesift/literal_search.h"

#include <cstring>

#include "linesift/byte_scan.h"
#include "platform/byte_search.h"

namespace {

// The bytes of a longer literal that the rare-pair search looks for; the
// rest is compared where they are found. The search compares each
// candidate in full, so that on text made to defeat its filter it takes
// time in proportion to the text times the length it is given.
constexpr std::size_t long_literal = 64;

// How much comparing of the rest of a long literal, beyond twice the text
// passed over, makes the rest of a search go to find_bytes.
constexpr std::size_t comparing_slack = 4096;

// How common a byte is in text and logs, higher for more common; a rough
// guide for which bytes of a literal to test first.
int commonness(unsigned char byte)
{
    static const char by_frequency[] = " etaoinsrlhdcu\n0123456789mpfgwybv.=:/-_,ETAOINSRLHDCUMPFGWYBVkxjqzKXJQZ";
    const char* found = byte == 0 ? nullptr : std::strchr(by_frequency, byte);
    return found == nullptr ? 0 : static_cast<int>(sizeof by_frequency) - static_cast<int>(found - by_frequency);
}

} // namespace

literal_finder prepare_literal(const char* text)
{
    literal_finder literal{text, std::strlen(text), {0, 0}, false};
    literal.skippable = literal.length > 0 && std::strpbrk(text, "\r\n\x1A") == nullptr;
    if (literal.length < 2)
        return literal;
    // Over the whole literal, also where the search is for its start: the
    // search then tests bytes of the rest as well, and on text that repeats
    // the start it does not find every place.
    std::size_t first = 0;
    for (std::size_t i = 1; i < literal.length; ++i) {
        if (commonness(static_cast<unsigned char>(text[i])) < commonness(static_cast<unsigned char>(text[first])))
            first = i;
    }
    std::size_t second = first == 0 ? 1 : 0;
    for (std::size_t i = 0; i < literal.length; ++i) {
        if (i != first &&
            commonness(static_cast<unsigned char>(text[i])) < commonness(static_cast<unsigned char>(text[second])))
            second = i;
    }
    literal.rare_offsets[0] = first;
    literal.rare_offsets[1] = second;
    return literal;
}

namespace {

// find_literal_with() for a literal longer than long_literal, of which the
// search finds the first long_literal bytes (and its rare pair); last is
// the last start at which the whole literal fits. Where comparing at the
// places found comes to cost more than twice the text passed over (on text
// that repeats the literal's start, say), the rest of the search goes to
// find_bytes, whose time is linear whatever the text.
const char* find_long_literal(rare_pair_search search, const literal_finder& literal, const char* begin,
                              const char* last, const char* end, char stop)
{
    literal_finder start = literal;
    start.length = long_literal;
    const std::size_t rest = literal.length - long_literal;
    std::size_t compared = 0;
    for (const char* p = begin;;) {
        const char* found = search(start, p, last, stop);
        // The literal holds no stop byte: a place that holds one is a stop.
        if (found == nullptr || *found == stop)
            return found != nullptr ? found : find_byte(last + 1, end, stop);
        if (std::memcmp(found + long_literal, literal.text + long_literal, rest) == 0)
            return found;
        compared += literal.length; // the search compared the start too
        p = found + 1;
        if (compared > 2 * static_cast<std::size_t>(p - begin) + comparing_slack) {
            const char* occurrence = find_bytes(p, static_cast<std::size_t>(end - p), literal.text, literal.length);
            const char* stopped = find_byte(p, occurrence != nullptr ? occurrence : end, stop);
            return stopped != nullptr ? stopped : occurrence;
        }
    }
}

} // namespace

const char* find_literal_with(rare_pair_search search, const literal_finder& literal, const char* begin,
                              const char* end, char stop)
{
    // The stop byte is looked for before the occurrence found, and past it
    // at most in proportion to the text passed over (the plain search looks
    // ahead in doubling spans), never in the rest of the text: a caller that
    // finds an occurrence in every line and asks again from the next would
    // otherwise scan the rest of its text once per line.
    const std::size_t size = static_cast<std::size_t>(end - begin);
    if (literal.length == 1)
        return find_either_byte(begin, end, literal.text[0], stop);
    if (size < literal.length)
        return find_byte(begin, end, stop);
    const char* last = end - literal.length;
    if (literal.length > long_literal)
        return find_long_literal(search, literal, begin, last, end, stop);
    if (const char* found = search(literal, begin, last, stop))
        return found;
    // No occurrence starts in the literal's length before the end.
    return find_byte(last + 1, end, stop);
}

namespace {

const char* choose_rare_pair_search(const literal_finder& literal, const char* begin, const char* last, char stop);

// Set before any constructor runs, and to the processor's best by the first
// search.
rare_pair_search best_search = choose_rare_pair_search;

const char* choose_rare_pair_search(const literal_finder& literal, const char* begin, const char* last, char stop)
{
    best_search = best_rare_pair_search();
    return best_search(literal, begin, last, stop);
}

} // namespace

const char* find_literal(const literal_finder& literal, const char* begin, const char* end, char stop)
{
    return find_literal_with(best_search, literal, begin, end, stop);
}
