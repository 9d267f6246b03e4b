#include "Net/WebSocket/WebSocketTask.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorlix::webSocketTaskErrorTests {

using Case = WebSocketTaskError::Case;

// A cancelled task is a stop like any other: wrapped or not, isCancellation() knows it, while
// every real failure stays a failure. Texts are what they always were.
TEST(WebSocketTaskError, OnlyACancelledTaskCountsAsAStopAndTheTextsStay)
{
    struct Row {
        Case errorCase;
        std::string detail;
        bool isStop;
        std::string text;
    };
    const std::vector<Row> rows {
        { Case::cancelled, "", true, "cancelled" },
        { Case::timedOut, "", false, "The request timed out." },
        { Case::upgradeFailed, "refused", false, "The websocket could not be opened: refused" },
        { Case::closed, "", false, "Socket is not connected" },
        { Case::messageTooLarge, "big", false, "Message too long: big" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        const WebSocketTaskError error(row.errorCase, row.detail);
        EXPECT_EQ(error.description(), row.text);
        EXPECT_EQ(isCancellation(error), row.isStop);
        EXPECT_EQ(isCancellation(std::make_exception_ptr(error)), row.isStop);
        const auto wrapped = std::make_exception_ptr(GenericError("relay", std::make_exception_ptr(error)));
        EXPECT_EQ(isCancellation(wrapped), row.isStop);
    }
}

} // namespace vorlix::webSocketTaskErrorTests
