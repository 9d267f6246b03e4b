/*
 * Pins the JSON spelling of the feedback sentiment: a quoted lowercase word in both directions,
 * with other capitalisations, unknown words and bare numbers refused by a DecodingError.
 */
#include "Service/Endpoints/ResponseFeedbackEndpoints.h"

#include <gtest/gtest.h>

using namespace vorlix;

TEST(EndpointsResponseFeedback, SentimentIsItsExactRawText)
{
    EXPECT_EQ(JSONDecoder().decode<ResponseFeedbackSentiment>(std::string_view("\"negative\"")), ResponseFeedbackSentiment::negative);
    EXPECT_EQ(JSONEncoder().encode(ResponseFeedbackSentiment::positive), "\"positive\"");
    for (const char* json : { "\"Positive\"", "\"NEGATIVE\"", "\"neutral\"", "1" })
        EXPECT_THROW(JSONDecoder().decode<ResponseFeedbackSentiment>(std::string_view(json)), DecodingError) << json;
}
