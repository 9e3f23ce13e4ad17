#include "linesift/search.h"
#include "linesift/search_kernel.h"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <string_view>

namespace {

TEST(PrepareLiteral, SaysHowTheInputHoldsItsOccurrences)
{
    struct form_case {
        const char* expr;
        input_form form;
        std::size_t input_length;
    };
    const form_case cases[] = {
        {"abc", input_form::same, 3},
        {"a\rb", input_form::same, 3},
        {"\n", input_form::same, 1},
        {"", input_form::everywhere, 0},
        {"a\r", input_form::lone_cr_last, 2},
        {"\r", input_form::lone_cr_last, 1},
        {"ab\n", input_form::line_end, 2},
        {"\rb\n", input_form::line_end, 2},
        {"a\nb", input_form::nowhere, 3},
        {"\n\n", input_form::nowhere, 2},
        {"a\r\n", input_form::line_end, 2}, // the input holds "a\r\r\n"
        {"a\x1A", input_form::nowhere, 2},
        {"\x1A", input_form::nowhere, 1},
    };
    for (const form_case& c : cases) {
        const literal sought = prepare_literal(c.expr);
        EXPECT_EQ(sought.form, c.form) << c.expr;
        EXPECT_EQ(sought.input_length, c.input_length) << c.expr;
    }
}

// Where an occurrence in the text starts in raw input, as the search
// promises to find it: the first start whose bytes, with the byte after
// them where the literal's last byte needs it, lie in the input (a CR
// that ends the input is a lone CR: the reader holds one back until it
// knows); or the first stop byte, if that comes first.
long long model_find(const std::string& input, const std::string& expr, char stop)
{
    const literal sought = prepare_literal(expr.c_str());
    const std::string_view raw(expr.data(), sought.input_length);
    for (std::size_t s = 0; s < input.size(); ++s) {
        if (input[s] == stop)
            return static_cast<long long>(s);
        if (input.compare(s, raw.size(), raw) != 0 || s + raw.size() > input.size())
            continue;
        const std::size_t next = s + raw.size();
        if (sought.form == input_form::same)
            return static_cast<long long>(expr == "\n" && s > 0 && input[s - 1] == '\r' ? s - 1 : s);
        if (sought.form == input_form::lone_cr_last && (next >= input.size() || input[next] != '\n'))
            return static_cast<long long>(s);
        // An LF alone after a CR takes the CR.
        if (sought.form == input_form::line_end && next < input.size() &&
            ((input[next] == '\n' && raw.back() != '\r') || input.compare(next, 2, "\r\n") == 0))
            return static_cast<long long>(s);
    }
    return -1;
}

// One search over a text, asked again after each place found, as a run
// asks: every answer is the model's, also where the text defeats the
// filter (small alphabets, long texts) and the search changes course.
TEST(FindInInput, FindsWhatTheModelFinds)
{
    std::mt19937 random(7);
    const char stop = '\x1A';
    int changed_course = 0;
    for (int round = 0; round < 3000; ++round) {
        const bool defeating = round % 10 == 0;
        const std::size_t length = defeating ? 20000 + random() % 20000 : random() % 400;
        const char* alphabet = round % 3 == 0 ? "ab\r\n" : round % 3 == 1 ? "ab" : "abab\r\n\x1A";
        const std::size_t letters = std::char_traits<char>::length(alphabet);
        std::string text;
        std::string expr;
        if (defeating) {
            // A word repeated, and a literal that repeats it too but ends in
            // another byte: every place where the filter's pair holds
            // compares the most of the literal. Here and there a byte of the
            // text is changed, and some of those make occurrences.
            std::string word;
            for (std::size_t i = 1 + random() % 4; i > 0; --i)
                word += "ab"[random() % 2];
            while (text.size() < length)
                text += word;
            for (std::size_t i = 0; i < length / 500; ++i)
                text[random() % text.size()] = alphabet[random() % letters];
            while (expr.size() < 12 + random() % 60)
                expr += word;
            expr.back() = expr.back() == 'a' ? 'b' : 'a';
        } else {
            for (std::size_t i = 0; i < length; ++i)
                text += alphabet[random() % letters];
            for (std::size_t i = 1 + random() % 5; i > 0; --i)
                expr += "ab"[random() % 2];
        }
        switch (round % 5) {
        case 1: expr += '\r'; break;
        case 2: expr += '\n'; break;
        case 3: expr[random() % expr.size()] = '\r'; break;
        case 4: expr = round % 3 == 0 ? "\n" : round % 3 == 1 ? "\r" : "\r\n"; break;
        }
        const literal sought = prepare_literal(expr.c_str());
        if (sought.form == input_form::nowhere)
            continue;
        literal_search search = start_search(sought);
        // Linear stretches that end within the text, and the filter after.
        if (defeating && round % 20 == 0)
            search.stretch = 64 + static_cast<long long>(random() % 1024);
        for (std::size_t from = 0; from <= text.size();) {
            const std::string rest = text.substr(from);
            const char* found = find_in_input(search, text.data() + from, text.data() + text.size(), stop);
            const long long want = model_find(rest, expr, stop);
            const long long got = found == nullptr ? -1 : found - (text.data() + from);
            ASSERT_EQ(got, want) << "round " << round << " from " << from << " expr " << expr;
            if (found == nullptr)
                break;
            from += static_cast<std::size_t>(got) + 1;
        }
        changed_course += search.measured_again ? 1 : 0;
    }
    // The texts made to defeat the filter did, so the other course was tried.
    EXPECT_GE(changed_course, 50);
}

// A literal that ends in an LF, after so many places where its other bytes
// stand before a lone CR that the search turns to line ends, in stretches
// that end anywhere: occurrences across their ends are found too.
TEST(FindInInput, FindsLineEndsAcrossTheEndsOfItsStretches)
{
    std::mt19937 random(17);
    const char stop = '\x1A';
    for (int round = 0; round < 300; ++round) {
        std::string text;
        for (int i = 0; i < 400; ++i)
            text += "ab\r";
        for (int line = 0; line < 200; ++line) {
            text += std::string(random() % 40, 'b');
            text += random() % 3 == 0 ? "ab\n" : random() % 2 == 0 ? "ab\r\n" : "ab\r";
        }
        const literal sought = prepare_literal("ab\n");
        literal_search search = start_search(sought);
        search.stretch = 8 + static_cast<long long>(random() % 200);
        for (std::size_t from = 0; from <= text.size();) {
            const char* found = find_in_input(search, text.data() + from, text.data() + text.size(), stop);
            const long long want = model_find(text.substr(from), "ab\n", stop);
            const long long got = found == nullptr ? -1 : found - (text.data() + from);
            ASSERT_EQ(got, want) << "round " << round << " from " << from;
            if (found == nullptr)
                break;
            from += static_cast<std::size_t>(got) + 1;
        }
    }
}

// The compare, for every length and every place of the first difference
// (or none), from either end, wherever the words it loads fall.
TEST(MatchingLength, CountsTheBytesBeforeTheFirstDifference)
{
    for (std::size_t length = 0; length <= 40; ++length) {
        for (std::size_t differ = 0; differ <= length; ++differ) {
            const std::string literal = std::string(length, 'x');
            std::string text = literal;
            if (differ < length)
                text[differ] = 'y';
            ASSERT_EQ(matching_length(text.data(), literal.data(), length), differ) << length << " " << differ;
            std::string back = literal;
            if (differ < length)
                back[length - 1 - differ] = 'y';
            ASSERT_EQ(matching_length_from_end(back.data() + length, literal.data(), length), differ)
                << length << " " << differ;
        }
    }
}

TEST(FindLinear, FindsTheFirstOccurrenceOfAnyNeedle)
{
    std::mt19937 random(11);
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        const std::size_t length = random() % 200;
        const std::size_t letters = 1 + random() % 3;
        for (std::size_t i = 0; i < length; ++i)
            text += static_cast<char>('a' + random() % letters);
        std::string needle;
        // Periodic needles too: a run of one byte, a repeated word.
        const std::size_t needle_length = random() % 12;
        const std::size_t period = 1 + random() % 4;
        for (std::size_t i = 0; i < needle_length; ++i)
            needle += round % 2 == 0 ? static_cast<char>('a' + random() % letters) : static_cast<char>('a' + i % period % letters);
        const two_way_terms terms = two_way_terms_of(needle.data(), needle.size());
        const char* found = find_linear(needle.data(), needle.size(), terms, text.data(), text.data() + text.size());
        const std::size_t expected = text.find(needle);
        ASSERT_EQ(found == nullptr ? -1LL : found - text.data(),
                  expected == std::string::npos ? -1LL : static_cast<long long>(expected))
            << "text " << text << " needle " << needle;
    }
}

TEST(ChunkHolds, FindsTheLiteralInTheChunk)
{
    struct chunk_case {
        std::string chunk;
        const char* expr;
        std::size_t at; // where the search saw it, or no_occurrence
        bool holds;
    };
    const chunk_case cases[] = {
        {"an error here\n", "error", no_occurrence, true},
        {"an error here\n", "error", 3, true},
        {"an error here\n", "error", 4, true}, // the place is wrong: tested in full
        {"an error here\n", "error", 12, false}, // the first occurrence lies past the chunk
        {"an error here\n", "Error", no_occurrence, false},
        {"a.c\n", ".", no_occurrence, true},
        {"abc\n", "a*", no_occurrence, false},
        {"abc\n", "abc\n", 0, true},
        {"abc\r", "c\r", no_occurrence, true},
        {"ab", "abc", 0, false},
        {"\xff\xfe\n", "\xfe", no_occurrence, true},
        {"x\n", "", no_occurrence, true},
        {"", "", no_occurrence, false},
        {"a\x1A\n", "a\x1A", no_occurrence, false}, // no text holds a 0x1A
        {"ab\n", "b\n\n", no_occurrence, false},
    };
    for (const chunk_case& c : cases) {
        const literal sought = prepare_literal(c.expr);
        EXPECT_EQ(chunk_holds(sought, c.chunk.data(), c.chunk.size(), c.at), c.holds)
            << "chunk " << c.chunk << " expr " << c.expr;
    }
}

} // namespace
