/*
 * Posts one rating to "response-feedback" and finishes once the service has answered, handing
 * nothing of the answer on.
 */
#include "Service/Endpoints/ResponseFeedbackEndpoints.h"

#include "Service/Endpoints/EmptyRecords.h"

namespace vorlix {

namespace {

struct ResponseFeedbackRequest {
    MessageID messageID;
    // The braces give the enumerator with value 0, positive, until submitResponseFeedback sets the
    // real one.
    ResponseFeedbackSentiment sentiment {};
    std::optional<std::string> text;
    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("message_id", &ResponseFeedbackRequest::messageID),
            jsonField("sentiment", &ResponseFeedbackRequest::sentiment),
            jsonField("text", &ResponseFeedbackRequest::text),
        };
    }
};

} // namespace

Task<> submitResponseFeedback(AuthenticatedAPIClient client, MessageID messageID, ResponseFeedbackSentiment sentiment,
    std::optional<std::string> text, std::stop_token stop)
{
    // A local of the coroutine, so the request stays alive in its frame while the post is awaited.
    const ResponseFeedbackRequest request { std::move(messageID), sentiment, std::move(text) };
    co_await client.post<EmptyResponse>("response-feedback", request, stop);
}

} // namespace vorlix
