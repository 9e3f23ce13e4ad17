#include "platform/detail/error_text.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

// Outside the texts chosen for users, Linux's table keeps the C library's
// English; it has no text for 0.
TEST(ErrorText, MatchesTheCLibraryInEnglishElsewhere)
{
    EXPECT_STREQ(error_text(0), "Unknown error");
    for (int number = 1; number < 200; ++number) {
        const std::string text = error_text(number);
        if (number == EXDEV || text == "Unknown error")
            continue;
        EXPECT_EQ(text, strerror(number)) << number;
    }
}
