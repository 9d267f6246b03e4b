#pragma once

#include "AI/Agent/StreamingMessageBuilder.h"
#include "AI/InApp/MessagesAPI/MessagesAPIClient.h"
#include "AI/Model/AIMessage.h"
#include "AI/Model/AIModel.h"
#include "Base/JSON/JSONCodec.h"

#include <optional>
#include <string>
#include <vector>

namespace vorlix {

// How the in-app agent's conversation becomes messages-API requests, and the API's stream
// events become the builder's StreamEvent values. Everything is rebuilt from the history for
// every request: nothing converted is kept between requests.
namespace messagesRequest {

inline constexpr int maxTokens = 32000;

// What a model asks of each request besides its messages.
struct ModelParameters {
    std::string model;
    std::optional<JSON> thinking; // the "thinking" object, when the model thinks
    std::optional<std::string> effort; // output_config's effort, when it has one
    std::vector<std::string> betas; // streaming requests only; token counts carry none
};
ModelParameters modelParameters(const AIModel& model);

// The encoded body of a streamed request ("stream": true) and of a token count.
std::string streamingRequestBody(const std::vector<AIMessage>& history, const AIModel& model, const std::string& systemText, const JSON& tools);
std::string countTokensRequestBody(
    const std::vector<AIMessage>& history, const AIModel& model, const std::string& systemText, const JSON& tools);

// The builder's event for one stream event, or nothing (pings, errors, citations, unknown
// types, and events missing what they must carry). Each message start gets a new random
// message identifier, whatever the API called its message; `requestID` is the stream's.
std::optional<StreamEvent> makeStreamEvent(const MessagesAPIClient::Event& event, const std::optional<std::string>& requestID);

} // namespace messagesRequest

} // namespace vorlix
