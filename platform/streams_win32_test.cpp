#include "platform/detail/streams_win32.h"

#include <gtest/gtest.h>
#include <random>
#include <string>

namespace {

using translation = std::size_t (*)(const char*, std::size_t, char*, std::size_t, std::size_t*);

std::size_t a_word_at_a_time(const char* data, std::size_t length, char* out, std::size_t out_size,
                             std::size_t* produced)
{
    return to_crlf_from(data, length, out, out_size, 0, 0, produced);
}

// to_crlf() as the processor runs it, as it runs without SSSE3, and as it
// runs without SSE2.
const translation translations[] = {to_crlf, to_crlf_sse2_only, a_word_at_a_time};

// The translation of data through an out buffer of out_size bytes, in as
// many calls as it takes.
std::string translate(translation to_crlf, const std::string& data, std::size_t out_size)
{
    std::string result;
    std::string out(out_size, '?');
    std::size_t done = 0;
    while (done < data.size()) {
        std::size_t produced = 0;
        const std::size_t used = to_crlf(data.data() + done, data.size() - done, out.data(), out.size(), &produced);
        EXPECT_GT(used, 0u);
        EXPECT_LE(produced, out_size);
        if (used == 0)
            break;
        result.append(out, 0, produced);
        done += used;
    }
    return result;
}

TEST(ToCrlf, TurnsEveryLineFeedIntoCrLfAtEveryBufferSize)
{
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"plain", "plain"},
        {"\n", "\r\n"},
        {"a\nb\n", "a\r\nb\r\n"},
        {"\n\n\n", "\r\n\r\n\r\n"},
        {"cr\r stays\r\n", "cr\r stays\r\r\n"},
        {std::string("nul\0\n", 5), std::string("nul\0\r\n", 6)},
    };
    for (const translation to_crlf : translations) {
        for (const auto& [data, expected] : cases) {
            for (std::size_t out_size = 2; out_size <= 12; ++out_size)
                EXPECT_EQ(translate(to_crlf, data, out_size), expected) << "out_size " << out_size;
        }
    }
}

// Lines of every length, LFs at every place in a 16-byte step (every place
// of one too), and bytes that differ from an LF by one bit.
TEST(ToCrlf, AgreesWithAPlainTranslation)
{
    std::mt19937 random(3);
    for (int round = 0; round < 3000; ++round) {
        std::string data;
        std::string expected;
        for (std::size_t i = random() % 200; i > 0; --i) {
            // In some rounds LFs only, which fill whole steps.
            const char byte = "\n\x0b\x8a\x00\rabcdefgh"[round % 7 == 0 ? 0 : random() % (round % 2 == 0 ? 13 : 4)];
            data += byte;
            expected += byte == '\n' ? "\r\n" : std::string(1, byte);
        }
        const std::size_t out_size = 2 + random() % (round % 3 == 0 ? 300 : 20);
        for (const translation to_crlf : translations)
            ASSERT_EQ(translate(to_crlf, data, out_size), expected) << "round " << round << " out_size " << out_size;
    }
}

} // namespace
