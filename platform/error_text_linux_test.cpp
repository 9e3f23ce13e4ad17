#include "platform/detail/error_text.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

// Outside the texts chosen for users, Linux's table keeps the C library's
// English, for every number the C library has a text for (up to EDQUOT, 1133
// on mips); it has no text for 0.
TEST(ErrorText, MatchesTheCLibraryInEnglishElsewhere)
{
    EXPECT_STREQ(error_text(0), "Unknown error");
    int known = 0;
    for (int number = 1; number < 1200; ++number) {
        if (number == EXDEV)
            continue;
        const std::string library_text = strerror(number);
        const bool library_knows = library_text.compare(0, 13, "Unknown error") != 0;
        EXPECT_EQ(error_text(number), library_knows ? library_text : "Unknown error") << number;
        known += library_knows ? 1 : 0;
    }
    EXPECT_GT(known, 120);
}
