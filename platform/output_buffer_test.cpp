#include "platform/detail/output_buffer.h"

#include <gtest/gtest.h>
#include <random>
#include <set>
#include <string>

namespace {

// A translation that turns each LF into CR LF, a byte at a time, as far as
// it fits.
std::size_t crlf_a_byte_at_a_time(const char* data, std::size_t length, char* out, std::size_t out_size,
                                  std::size_t* produced)
{
    std::string translated;
    std::size_t used = 0;
    for (; used < length; ++used) {
        const std::string next = data[used] == '\n' ? std::string("\r\n") : std::string(1, data[used]);
        if (translated.size() + next.size() > out_size)
            break;
        translated += next;
    }
    translated.copy(out, translated.size());
    *produced = translated.size();
    return used;
}

std::string crlf(const std::string& text)
{
    std::string result;
    for (const char byte : text)
        result += byte == '\n' ? std::string("\r\n") : std::string(1, byte);
    return result;
}

// What an output_buffer<8> writes out, through both of its writes, in
// order, with where each write ended, and the buffer's call with the
// translation above.
struct captured_output {
    output_buffer<8> buffer;
    std::string out;
    std::set<std::size_t> write_ends;

    auto write_text()
    {
        return [this](const char* data, std::size_t length) {
            out += crlf(std::string(data, length));
            write_ends.insert(out.size());
            return 0;
        };
    }

    int write(const std::string& text)
    {
        auto as_is = [this](const char* data, std::size_t length) {
            out.append(data, length);
            write_ends.insert(out.size());
            return 0;
        };
        return write_buffered_text(buffer, text.data(), text.size(), crlf_a_byte_at_a_time, as_is, write_text());
    }
};

// Pieces of every length up to twice the buffer's, with LFs at every place
// (also where a CR LF does not fit in the buffer's last byte): what goes
// out is the translation of what came in, in order, and no write ends
// within a piece.
TEST(WriteBufferedText, WritesOutTheTranslationInOrderInWholePieces)
{
    std::mt19937 random(5);
    for (int round = 0; round < 500; ++round) {
        captured_output captured;
        std::string expected;
        std::set<std::size_t> piece_ends = {0};
        for (int piece = 0; piece < 6; ++piece) {
            std::string text;
            for (std::size_t i = random() % 17; i > 0; --i)
                text += "\nab"[random() % 3];
            expected += crlf(text);
            piece_ends.insert(expected.size());
            ASSERT_EQ(captured.write(text), 0);
        }
        // Larger than the buffer: what it holds goes out first.
        ASSERT_EQ(captured.write(std::string(9, 'x')), 0);
        ASSERT_EQ(captured.out, expected + std::string(9, 'x')) << "round " << round;
        captured.write_ends.erase(captured.out.size());
        for (const std::size_t end : captured.write_ends)
            ASSERT_EQ(piece_ends.count(end), 1u) << "round " << round << ": a write ends at " << end;
    }
}

TEST(WriteBufferedText, ATerminalsBufferHoldsNothingAndAFailedWriteIsReported)
{
    captured_output captured;
    output_buffer<8>& buffer = captured.buffer;
    const auto write_text = captured.write_text();
    buffer.pass_through = true;
    ASSERT_EQ(captured.write("a\n"), 0);
    EXPECT_EQ(captured.out, "a\r\n");
    EXPECT_EQ(buffer.length, 0u);

    buffer.pass_through = false;
    auto failing = [](const char*, std::size_t) { return 5; };
    ASSERT_EQ(write_buffered_text(buffer, "1234", 4, crlf_a_byte_at_a_time, failing, write_text), 0);
    EXPECT_EQ(write_buffered_text(buffer, "a\n\n", 3, crlf_a_byte_at_a_time, failing, write_text), 5);
    // Data larger than half the buffer waits for what the buffer holds.
    ASSERT_EQ(write_buffered_text(buffer, "12", 2, crlf_a_byte_at_a_time, failing, write_text), 0);
    EXPECT_EQ(write_buffered_text(buffer, "0123456789", 10, crlf_a_byte_at_a_time, failing, write_text), 5);
}

} // namespace
