#pragma once

#include "Base/JSON/JSONCoding.h"
#include "Service/Records/Identifiers.h"
#include "Service/Transport/APIClient.h"

#include "Base/Async/Task.h"

#include <optional>
#include <string>

namespace vorlix {

// A user's rating of one response in the transcript.
enum class ResponseFeedbackSentiment { positive, negative };

constexpr auto rawTexts(ResponseFeedbackSentiment)
{
    return std::to_array<RawText<ResponseFeedbackSentiment>>(
        { { ResponseFeedbackSentiment::positive, "positive" }, { ResponseFeedbackSentiment::negative, "negative" } });
}

// Sends the rating with the user's comment, if any (an empty comment is sent as "").
Task<> submitResponseFeedback(AuthenticatedAPIClient client, MessageID messageID, ResponseFeedbackSentiment sentiment,
    std::optional<std::string> text, std::stop_token stop = {});

} // namespace vorlix
