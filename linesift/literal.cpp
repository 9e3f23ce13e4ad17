#include "linesift/literal.h"
#include "linesift/literal_search.h"

#include <cstring>

#include "linesift/byte_scan.h"
#include "platform/byte_search.h"

namespace {

// Longer literals go to find_bytes, whose time stays linear in
// the text whatever the text; the rare-pair filter, which compares each
// candidate in full, could take time in proportion to the text times the
// literal's length on text made to defeat it.
constexpr std::size_t long_literal = 64;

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
    literal.rare_offsets[0] = first < second ? first : second;
    literal.rare_offsets[1] = first < second ? second : first;
    return literal;
}

const char* find_literal_with(rare_pair_search search, const literal_finder& literal, const char* begin,
                              const char* end, char stop)
{
    // The stop byte is looked for only before the occurrence found, never
    // in the rest of the text: a caller that finds an occurrence in every
    // line and asks again from the next would otherwise scan the rest of
    // its text once per line.
    const std::size_t size = static_cast<std::size_t>(end - begin);
    if (literal.length == 1)
        return find_either_byte(begin, end, literal.text[0], stop);
    if (size < literal.length || literal.length > long_literal) {
        const char* found = size < literal.length ? nullptr : find_bytes(begin, size, literal.text, literal.length);
        const char* stopped = find_byte(begin, found != nullptr ? found : end, stop);
        return stopped != nullptr ? stopped : found;
    }
    const char* last = end - literal.length;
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
