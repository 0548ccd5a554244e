// fscan's selection values read directly, at edges the program's tests do not
// reach: the local second before 1970, whose time is -1, as mktime's answer
// for a date out of range is.
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>

#include "options/selectionvalues.h"

namespace {

TEST(SelectionValuesTest, TheSecondBefore1970IsADateWhereTheSystemHasIt) {
    const std::time_t before = -1;
    const std::tm* local = std::localtime(&before);
    if (local == nullptr) GTEST_SKIP() << "this system has no times before 1970";
    char text[32];
    ASSERT_GT(std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", local), 0u);
    std::int64_t seconds = 0;
    ASSERT_TRUE(fscan::parseWhen(text, 0, seconds)) << text;
    EXPECT_EQ(seconds, -1) << text;
}

}  // namespace
