#include "linesift/search.h"

#include "linesift/byte_scan.h"
#include "linesift/kernels.h"
#include "linesift/search_kernel.h"
#include "linesift/text_input.h"

// The search for a literal in the input runs a filter (search_kernel.h) on
// three of its bytes, those rarest in the text being searched: histograms
// of the text where the search starts choose them. The filter's cost is its
// scan plus its failed candidates, and those are held to two units for
// every start passed plus a credit that the text has earned (held to
// credit_cap). Where the filter gives up, its bytes are measured again from
// the text there; where it gives up again, the linear search (Two-Way)
// takes the next linear_stretch bytes, whose cost does not depend on the
// text, and the filter then starts afresh. Every part is linear in the
// text, so the whole is, whatever the text: a text made to defeat the
// filter costs at most a constant times a plain scan.

namespace {

// The bytes of text sampled to choose the filter's bytes.
constexpr std::size_t sample_length = 16 * 1024;

// The credit of a fresh start, and the most the credit can come to, so that
// the filter gives up soon where the text turns against it.
constexpr long long fresh_credit = 4096;
constexpr long long credit_cap = 64 * 1024;

// The bytes of input the linear search takes before the filter is tried
// again.
constexpr long long linear_stretch = 64 * 1024;

// What an occurrence that the bytes after it rule out costs beyond its
// compare: the search is made again from the next byte, a call of the
// kernel.
constexpr long long rejection_cost = 64;

// How common a byte is in text and logs, higher for more common: breaks
// ties between bytes that the sample holds as often (rarely, most of all).
int commonness(unsigned char byte)
{
    static const char by_frequency[] = " etaoinsrlhdcu\n0123456789mpfgwybv.=:/-_,ETAOINSRLHDCUMPFGWYBVkxjqzKXJQZ";
    for (std::size_t i = 0; i + 1 < sizeof by_frequency; ++i) {
        if (static_cast<unsigned char>(by_frequency[i]) == byte)
            return static_cast<int>(sizeof by_frequency - i);
    }
    return 0;
}

// The slot of a pair of bytes in the sample's table of pairs: a table of
// every pair would not fit the stack, and a pair that shares its slot only
// seems more common than it is.
constexpr unsigned pair_slots = 4096;

unsigned pair_slot(unsigned char a, unsigned char b)
{
    return ((static_cast<unsigned>(a) << 8 | b) * 0x9E3779B1u) >> 20;
}

// Chooses the filter's places from the text at [begin, end): the literal's
// places whose bytes the sample holds least often; or, for the first two,
// two places side by side whose pair of bytes it holds less often than the
// two rarest bytes would meet by chance (the pair "bb" of a literal that a
// text "abab..." nearly holds, say).
void measure_filter(literal_search& search, const char* begin, const char* end)
{
    const char* text = search.sought->text;
    const std::size_t length = search.sought->input_length;
    search.measured = true;
    search.credit = fresh_credit;
    if (length == 1) {
        search.offsets[0] = search.offsets[1] = search.offsets[2] = 0;
        return;
    }
    unsigned counts[256] = {};
    unsigned short pairs[pair_slots] = {};
    const std::size_t available = static_cast<std::size_t>(end - begin);
    const std::size_t sampled = available < sample_length ? available : sample_length;
    for (std::size_t i = 0; i < sampled; ++i) {
        const auto byte = static_cast<unsigned char>(begin[i]);
        ++counts[byte];
        if (i > 0)
            ++pairs[pair_slot(static_cast<unsigned char>(begin[i - 1]), byte)];
    }
    auto count_at = [&](std::size_t i) { return counts[static_cast<unsigned char>(text[i])]; };
    auto rarer = [&](std::size_t i, std::size_t j) {
        const auto a = static_cast<unsigned char>(text[i]);
        const auto b = static_cast<unsigned char>(text[j]);
        return counts[a] != counts[b] ? counts[a] < counts[b] : commonness(a) < commonness(b);
    };
    // The rarest place that is neither a nor b (nor, if there is no other,
    // b).
    auto rarest_but = [&](std::size_t a, std::size_t b) {
        std::size_t best = b;
        for (std::size_t i = 0; i < length; ++i) {
            if (i != a && i != b && (best == b || rarer(i, best)))
                best = i;
        }
        return best;
    };
    std::size_t first = rarest_but(length, length);
    std::size_t second = rarest_but(first, length);
    std::size_t side = 0;
    unsigned side_count = ~0u;
    for (std::size_t i = 0; i + 1 < length; ++i) {
        const unsigned count =
            pairs[pair_slot(static_cast<unsigned char>(text[i]), static_cast<unsigned char>(text[i + 1]))];
        if (count < side_count) {
            side = i;
            side_count = count;
        }
    }
    // By chance the two rarest bytes would meet count(first) *
    // count(second) / sampled times.
    const unsigned long long by_chance = static_cast<unsigned long long>(count_at(first)) * count_at(second);
    if (static_cast<unsigned long long>(side_count) * (sampled > 0 ? sampled : 1) < by_chance) {
        first = side;
        second = side + 1;
    }
    search.offsets[0] = first;
    search.offsets[1] = second;
    search.offsets[2] = rarest_but(first, second);
}

// The first start in [begin, end) of the input's bytes of the literal, or
// the first stop byte, whichever comes first, or nullptr. The bytes lie
// wholly within [begin, end), and so does the byte after them where the
// literal's last byte needs one (for a literal that ends in a CR, or in an
// LF), which the filter then tests too: it must not be an LF, or must be
// the LF or the CR of CR LF.
const char* find_bytes_in_input(literal_search& search, const char* begin, const char* end, char stop)
{
    const literal& sought = *search.sought;
    const std::size_t length = sought.input_length;
    const bool follower = sought.form != input_form::same;
    if (length == 1 && !follower)
        return find_either_byte(begin, end, sought.text[0], stop);
    const std::size_t span = follower ? length + 1 : length;
    if (static_cast<std::size_t>(end - begin) < span)
        return find_byte(begin, end, stop);
    const char* last = end - span;
    for (const char* p = begin;;) {
        if (search.linear_left > 0) {
            // The starts of the stretch: up to the end, or linear_left of them.
            const auto starts = static_cast<std::size_t>(last + 1 - p);
            const bool to_the_end = starts <= static_cast<std::size_t>(search.linear_left);
            const char* boundary = to_the_end ? last + 1 : p + search.linear_left;
            const char* found = find_linear(sought.text, length, sought.input, p, boundary + length - 1);
            const char* stopped = find_byte(p, found != nullptr ? found : to_the_end ? end : boundary, stop);
            const char* answer = stopped != nullptr ? stopped : found;
            if (answer != nullptr || to_the_end) {
                search.linear_left -= (answer != nullptr ? answer : end) - p;
                return answer;
            }
            // The stretch ends: the filter starts afresh there.
            p = boundary;
            search.linear_left = 0;
            search.measured_again = false;
            continue;
        }
        if (!search.measured)
            measure_filter(search, p, end);
        byte_filter filter = {sought.text, length, {search.offsets[0], search.offsets[1], search.offsets[2]},
                              {sought.text[search.offsets[2]], sought.text[search.offsets[2]]}, false, search.credit};
        if (sought.form == input_form::lone_cr_last) {
            filter.offsets[2] = length;
            filter.third[0] = filter.third[1] = '\n';
            filter.unlike = true;
        } else if (sought.form == input_form::line_end) {
            filter.offsets[2] = length;
            filter.third[0] = sought.text[length - 1] == '\r' ? '\r' : '\n';
            filter.third[1] = '\r';
        }
        const filter_result result = kernels().filter_bytes(filter, p, last, stop);
        const long long credit = search.credit + 2 * (result.reached - p) - result.spent;
        search.credit = credit < credit_cap ? credit : credit_cap;
        if (result.found != nullptr)
            return result.found;
        if (result.reached > last)
            return find_byte(last + 1, end, stop);
        // The filter gave up: its bytes are measured again once, and then
        // the linear search takes a stretch.
        p = result.reached;
        if (!search.measured_again) {
            measure_filter(search, p, end);
            search.measured_again = true;
        } else {
            search.linear_left = search.stretch;
            search.measured = false;
        }
    }
}

// Whether the bytes after an occurrence, from next (before end), let it
// stand: for a literal that ends in an LF, the LF or CR LF lies before end,
// and only CR LF after a CR, which an LF alone would take.
bool followed_rightly(input_form form, const char* next, const char* end)
{
    if (form == input_form::lone_cr_last)
        return *next != '\n';
    const bool cr_lf = *next == '\r' && end - next >= 2 && next[1] == '\n';
    return cr_lf || (*next == '\n' && next[-1] != '\r');
}

// For a literal that ends in a CR: its occurrence that ends where the bytes
// do, whose CR no byte in them follows, or nullptr. The reader holds back a
// CR until it has read the byte after it, and lets one end its bytes only
// where that byte is not an LF or there is none, so such a CR is a lone CR.
const char* ends_the_bytes(const literal& sought, const char* begin, const char* end)
{
    const std::size_t length = sought.input_length;
    if (static_cast<std::size_t>(end - begin) < length ||
        matching_length_from_end(end, sought.text, length) != length)
        return nullptr;
    return end - length;
}

// For a literal that ends in an LF: the first line end in [begin, end)
// that the rest of the literal comes before, or the first stop byte. Each
// line end is compared back from its end, and no compare goes past its
// line's start (the literal holds no LF before its last), so that the cost
// is linear in the text.
const char* find_at_line_ends(const literal& sought, const char* begin, const char* end, char stop)
{
    const std::size_t length = sought.input_length;
    for (const char* p = begin;;) {
        const char* found = find_either_byte(p, end, '\n', stop);
        if (found == nullptr || *found == stop)
            return found;
        const char* before = found > begin && found[-1] == '\r' ? found - 1 : found;
        if (static_cast<std::size_t>(before - begin) >= length &&
            matching_length_from_end(before, sought.text, length) == length)
            return before - length;
        p = found + 1;
    }
}

} // namespace

two_way_terms two_way_terms_of(const char* needle, std::size_t length)
{
    using offset = std::ptrdiff_t;
    const offset m = static_cast<offset>(length);
    // The start (less one) and period of the needle's maximal suffix, by
    // byte order or by the reverse order.
    auto maximal_suffix = [&](bool reversed, offset* start, offset* period) {
        offset suffix = -1;
        offset j = 0;
        offset k = 1;
        offset p = 1;
        while (j + k < m) {
            const auto a = static_cast<unsigned char>(needle[j + k]);
            const auto b = static_cast<unsigned char>(needle[suffix + k]);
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
    };
    offset ell = -1;
    offset period = 1;
    if (m > 0) {
        offset other_ell;
        offset other_period;
        maximal_suffix(false, &ell, &period);
        maximal_suffix(true, &other_ell, &other_period);
        if (other_ell > ell) {
            ell = other_ell;
            period = other_period;
        }
    }
    const auto before_cut = static_cast<std::size_t>(ell + 1);
    two_way_terms terms;
    terms.critical = before_cut;
    terms.periodic = m > 0 && static_cast<std::size_t>(period) + before_cut <= length &&
                     matching_length(needle, needle + period, before_cut) == before_cut;
    terms.period = terms.periodic ? static_cast<std::size_t>(period)
                                  : (before_cut > length - before_cut ? before_cut : length - before_cut) + 1;
    return terms;
}

const char* find_linear(const char* needle, std::size_t length, const two_way_terms& terms, const char* begin,
                        const char* end)
{
    using offset = std::ptrdiff_t;
    const offset n = end - begin;
    const offset m = static_cast<offset>(length);
    if (m == 0)
        return begin;
    if (m > n)
        return nullptr;
    const offset ell = static_cast<offset>(terms.critical) - 1;
    const offset period = static_cast<offset>(terms.period);
    // The right part is compared first, from the cut on; at a mismatch the
    // needle moves past it. Where the right part holds, the left part is
    // compared back from the cut; for a periodic needle, after a shift by
    // the period the part already compared (memory) is not compared again.
    offset memory = -1;
    for (offset j = 0; j <= n - m;) {
        const offset from = (ell > memory ? ell : memory) + 1;
        const offset i = from + static_cast<offset>(matching_length(begin + j + from, needle + from,
                                                                    static_cast<std::size_t>(m - from)));
        if (i < m) {
            j += i - ell;
            memory = -1;
            continue;
        }
        // needle(memory, ell] against the text, back from the cut; what the
        // memory holds is known to match.
        const auto left = static_cast<std::size_t>(ell > memory ? ell - memory : 0);
        if (matching_length_from_end(begin + j + ell + 1, needle + memory + 1, left) == left)
            return begin + j;
        j += period;
        memory = terms.periodic ? m - period - 1 : -1;
    }
    return nullptr;
}

literal prepare_literal(const char* expr)
{
    std::size_t length = 0;
    bool holds_end = false; // a 0x1A, which ends every text before it
    bool inner_line_feed = false; // an LF ends a chunk
    for (; expr[length] != '\0'; ++length) {
        const char c = expr[length];
        holds_end |= c == text_end_byte;
        inner_line_feed |= c == '\n' && expr[length + 1] != '\0';
    }
    literal sought{};
    sought.text = expr;
    sought.length = length;
    sought.input_length = length;
    if (length == 0) {
        sought.form = input_form::everywhere;
    } else if (holds_end || inner_line_feed) {
        sought.form = input_form::nowhere;
    } else if (expr[length - 1] == '\n' && length > 1) {
        // The input holds its LF as an LF or as CR LF (and a CR before it as
        // a CR before CR LF).
        sought.form = input_form::line_end;
        sought.input_length = length - 1;
    } else {
        sought.form = expr[length - 1] == '\r' ? input_form::lone_cr_last : input_form::same;
    }
    sought.skippable = sought.form != input_form::everywhere;
    sought.whole = two_way_terms_of(expr, length);
    sought.input = two_way_terms_of(expr, sought.input_length);
    return sought;
}

literal_search start_search(const literal& sought)
{
    literal_search search{};
    search.sought = &sought;
    search.credit = fresh_credit;
    search.stretch = linear_stretch;
    return search;
}

const char* find_in_input(literal_search& search, const char* begin, const char* end, char stop)
{
    const literal& sought = *search.sought;
    if (sought.form == input_form::same) {
        const char* found = find_bytes_in_input(search, begin, end, stop);
        // A lone LF that the input holds as CR LF starts at the CR.
        if (found != nullptr && *found == '\n' && found > begin && found[-1] == '\r')
            return found - 1;
        return found;
    }
    for (const char* p = begin;;) {
        if (sought.form == input_form::line_end && search.linear_left > 0) {
            const bool to_the_end = end - p <= search.linear_left;
            const char* boundary = to_the_end ? end : p + search.linear_left;
            const char* found = find_at_line_ends(sought, p, boundary, stop);
            if (found != nullptr || to_the_end) {
                search.linear_left -= (found != nullptr ? found : end) - p;
                return found;
            }
            // The stretch ends: the filter starts afresh from where an
            // occurrence whose line end lies past the boundary may start.
            const char* resume = boundary - static_cast<std::ptrdiff_t>(sought.input_length + 1);
            p = resume > p ? resume : p;
            search.linear_left = 0;
            search.measured = false;
            search.measured_again = false;
            continue;
        }
        const char* found = find_bytes_in_input(search, p, end, stop);
        if (found == nullptr && sought.form == input_form::lone_cr_last)
            return ends_the_bytes(sought, p, end);
        if (found == nullptr || *found == stop || followed_rightly(sought.form, found + sought.input_length, end))
            return found;
        // Occurrences that the bytes after them rule out cost as failed
        // candidates. Of a literal that ends in a CR there is at most one
        // per line end; of one that ends in an LF the line ends are searched
        // instead.
        search.credit -= candidate_cost(sought.input_length) + rejection_cost;
        if (sought.form == input_form::line_end && search.credit < 0) {
            search.linear_left = search.stretch;
            search.credit = fresh_credit;
        }
        p = found + 1;
    }
}

bool chunk_holds(const literal& sought, const char* chunk, std::size_t length, std::size_t at)
{
    if (sought.form == input_form::everywhere)
        return length > 0;
    if (sought.form == input_form::nowhere || sought.length > length)
        return false;
    // The search's first occurrence from the chunk's start: where it does
    // not lie within the chunk, none does. Where it does and the chunk holds
    // other bytes there, the file has changed since, and the chunk is tested
    // in full.
    if (at != no_occurrence) {
        if (at > length - sought.length)
            return false;
        if (matching_length(chunk + at, sought.text, sought.length) == sought.length)
            return true;
    }
    return find_linear(sought.text, sought.length, sought.whole, chunk, chunk + length) != nullptr;
}
