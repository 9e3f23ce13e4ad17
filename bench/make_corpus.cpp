// Writes a deterministic log-like text of about the given size, as LF lines
// to one file and as the same lines with CR LF to another. Lines are 20-200
// bytes; the word "timeout" is in about 40% of them and the needle
// "7f3a9c1e-dead-beef" in about one in 100,000.
//
// usage: make_corpus MEBIBYTES LF_FILE CRLF_FILE

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The seed is fixed, so equal sizes give equal files, and it is not zero, since the xorshift below
// would turn zero into zero forever.
std::uint64_t state = 0x9E3779B97F4A7C15ULL;

std::uint64_t next_random()
{
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
}

// Gives 0 to n - 1; n must not be zero.
std::uint64_t below(std::uint64_t n) { return next_random() % n; }

const char* const levels[] = {"INFO", "DEBUG", "NOTICE", "ERROR", "TRACE"};
const char* const words[] = {"request", "served", "path=/api/v1/items", "user=alice", "user=bob", "cache",
                             "hit", "miss", "status=200", "status=404", "worker", "queue", "len=12",
                             "retry", "ok", "connection", "closed", "opened", "bytes=4096", "db", "query",
                             "select", "commit", "gc", "pause", "heap", "shard=3", "region=eu", "latency"};

void hex(std::string& line, int digits)
{
    static const char table[] = "0123456789abcdef";
    for (int i = 0; i < digits; ++i)
        line += table[below(16)];
}

// Each draw moves the shared state on, so adding, dropping or reordering one changes this line and
// those after it.
std::string make_line(std::uint64_t number)
{
    std::string line = "2026-12-";
    line += static_cast<char>('0' + below(3));
    line += static_cast<char>('0' + below(10));
    line += "T12:34:56 ";
    line += levels[below(5)];
    const auto target = static_cast<std::size_t>(20 + below(181));
    const bool with_word = below(10) < 4;
    // The line numbered 5000 holds the needle whatever the draw, so a corpus that reaches it has
    // at least one. With the draw second, || would skip it on that line and shift the sequence.
    const bool with_needle = below(100000) == 0 || number == 5000;
    std::string extra = with_needle ? " 7f3a9c1e-dead-beef" : "";
    if (with_word)
        extra += " timeout";
    // Counting extra in advance leaves room for it at the end. With target 200 and 195 bytes so
    // far, " gc" makes 198 and goes in; " latency" would then make 206 and ends the loop.
    while (line.size() + extra.size() < target) {
        std::string word = " ";
        if (below(4) == 0) {
            word += "id=";
            hex(word, 8);
        } else {
            word += words[below(sizeof words / sizeof words[0])];
        }
        if (line.size() + extra.size() + word.size() > 200)
            break;
        line += word;
    }
    line += extra;
    return line.substr(0, 200);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fputs("usage: make_corpus MEBIBYTES LF_FILE CRLF_FILE\n", stderr);
        return 2;
    }
    // Text that is no number gives 0, and so two empty files.
    const std::uint64_t size = std::strtoull(argv[1], nullptr, 10) * 1024 * 1024;
    FILE* lf = std::fopen(argv[2], "wb");
    FILE* crlf = std::fopen(argv[3], "wb");
    if (lf == nullptr || crlf == nullptr) {
        std::perror("make_corpus");
        return 1;
    }
    std::uint64_t written = 0;
    for (std::uint64_t number = 0; written < size; ++number) {
        const std::string line = make_line(number);
        std::fwrite(line.data(), 1, line.size(), lf);
        std::fputs("\n", lf);
        std::fwrite(line.data(), 1, line.size(), crlf);
        std::fputs("\r\n", crlf);
        // Counts the LF file only; the other gains one byte more a line. The last line may pass
        // size by up to 200 bytes.
        written += line.size() + 1;
    }
    if (std::fclose(lf) != 0 || std::fclose(crlf) != 0) {
        std::perror("make_corpus");
        return 1;
    }
    return 0;
}
