/*
 * Tries chunk_matches() on a table of literals, then on chunks with bytes after a NUL.
 */
#include "linesift/match.h"

#include <gtest/gtest.h>

TEST(ChunkMatches, FindsTheLiteralBytesBeforeTheFirstNul)
{
    struct match_case {
        const char* chunk;
        const char* expr;
        bool matches;
    };
    // As a pattern "a*" would match "abc"; as plain bytes it needs a star in the chunk.
    const match_case cases[] = {
        {"an error here\n", "error", true},
        {"an error here\n", "Error", false},
        {"ABC\n", "abc", false},
        {"a.c\n", ".", true},
        {"abc\n", "a*", false},
        {"abc\n", "abc\n", true},
        {"ab", "abc", false},
        {"\xff\xfe\n", "\xfe", true},
        {"x\n", "", true},
        {"\n", "", true},
        {"", "", false},
    };
    for (const match_case& c : cases)
        EXPECT_EQ(chunk_matches(c.chunk, c.expr), c.matches) << "chunk " << c.chunk << " expr " << c.expr;
}

TEST(ChunkMatches, LooksNoFurtherThanTheFirstNul)
{
    // The array holds "right" too, so a search that ran past the NUL would find it.
    const char chunk[] = "left\0right\n";
    EXPECT_TRUE(chunk_matches(chunk, "left"));
    EXPECT_FALSE(chunk_matches(chunk, "right"));
    EXPECT_FALSE(chunk_matches("\0tail", ""));
}
