#pragma once

#include "Base/JSON/JSONCoding.h"

#include <map>
#include <optional>
#include <string>

namespace vorlix {

// The driver's answer to a control request. Its keys are fixed as written here ("request_id"
// beside "updatedInput"): Claude Code reads exactly these spellings, so nothing converts them.
struct CLIControlResponse {
    struct PermissionResult {
        std::string behavior;
        std::optional<JSON> updatedInput {};
        std::optional<std::string> message {};

        static constexpr auto codingFields()
        {
            return std::tuple {
                jsonField("behavior", &PermissionResult::behavior),
                jsonField("updatedInput", &PermissionResult::updatedInput),
                jsonField("message", &PermissionResult::message),
            };
        }
    };

    struct ResponseEnvelope {
        std::string subtype = "success";
        std::string requestId;
        std::optional<PermissionResult> response {};

        static constexpr auto codingFields()
        {
            return std::tuple {
                jsonField("subtype", &ResponseEnvelope::subtype),
                jsonField("request_id", &ResponseEnvelope::requestId),
                jsonField("response", &ResponseEnvelope::response),
            };
        }
    };

    std::string type = "control_response";
    ResponseEnvelope response;

    static CLIControlResponse initializeSuccess(std::string requestId);
    static CLIControlResponse allow(std::string requestId, JSON updatedInput);
    // Allows with the input's "answers" replaced by the user's answers (question → answer).
    static CLIControlResponse allowWithAnswers(std::string requestId, const JSON& input, const std::map<std::string, std::string>& answers);
    static CLIControlResponse deny(std::string requestId, std::string message);

    // One compact line, without its line feed (sendRawData adds it).
    std::string encoded() const;

    static constexpr auto codingFields()
    {
        return std::tuple { jsonField("type", &CLIControlResponse::type), jsonField("response", &CLIControlResponse::response) };
    }
};

template<>
struct JSONCodec<CLIControlResponse> : JSONEncodeOnlyRecord<CLIControlResponse> { };
template<>
struct JSONCodec<CLIControlResponse::ResponseEnvelope> : JSONEncodeOnlyRecord<CLIControlResponse::ResponseEnvelope> { };
template<>
struct JSONCodec<CLIControlResponse::PermissionResult> : JSONEncodeOnlyRecord<CLIControlResponse::PermissionResult> { };

} // namespace vorlix
