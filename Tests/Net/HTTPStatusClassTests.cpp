/*
 * Checks httpStatusClass at both ends of each hundred from 100 to 599, where an off-by-one in a
 * bound would show.
 */
#include "Net/HTTP/HTTPStatusClass.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

using vorlix::HTTPStatusClass;

TEST(HTTPStatusClass, ClassifiesByRange)
{
    // The status is signed and 64-bit, so -1 is a legal argument. It must come out as nonStandard
    // like 0 and 99 below the ranges, and 600 and 999 above them.
    const std::pair<std::int64_t, HTTPStatusClass> cases[] = {
        { -1, HTTPStatusClass::nonStandard },
        { 0, HTTPStatusClass::nonStandard },
        { 99, HTTPStatusClass::nonStandard },
        { 100, HTTPStatusClass::informational },
        { 199, HTTPStatusClass::informational },
        { 200, HTTPStatusClass::success },
        { 299, HTTPStatusClass::success },
        { 300, HTTPStatusClass::redirection },
        { 399, HTTPStatusClass::redirection },
        { 400, HTTPStatusClass::clientError },
        { 499, HTTPStatusClass::clientError },
        { 500, HTTPStatusClass::serverError },
        { 599, HTTPStatusClass::serverError },
        { 600, HTTPStatusClass::nonStandard },
        { 999, HTTPStatusClass::nonStandard },
    };
    for (const auto& [status, expected] : cases)
        EXPECT_EQ(vorlix::httpStatusClass(status), expected) << status;
}
