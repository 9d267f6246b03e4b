/*
 * Checks that Console lines go to standard output, or to the innermost Capture while one is alive.
 */
#include "Base/Logging/Console.h"

#include <gtest/gtest.h>

using namespace vorlix;

TEST(Console, CaptureCollectsLinesInOrderAndNests)
{
    Console::Capture outer;
    Console::line("first");
    {
        Console::Capture inner;
        Console::line("inner");
        EXPECT_EQ(inner.lines(), std::vector<std::string> { "inner" });
    }
    Console::line("");
    Console::line("last");
    // The inner line is absent here, and the empty line counts as an entry.
    EXPECT_EQ(outer.lines(), (std::vector<std::string> { "first", "", "last" }));
}

TEST(Console, WritesLinesToStandardOutput)
{
    testing::internal::CaptureStdout();
    Console::line("hello");
    Console::line("world");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "hello\nworld\n");
}
