#pragma once

#include "AI/Agent/ToolPermissionRequest.h"
#include "AI/Model/AIMessage.h"

#include <optional>
#include <string>
#include <variant>

namespace vorlix {

// What one line of an agent's output means for the conversation. Both drivers' parsers give
// this one form, so the project server applies a line the same way whichever agent printed it.
struct AgentParseResult {
    // Provisional state of a message still being produced; a later one with its id supersedes it.
    struct PartialMessage {
        AIMessage message;
    };
    struct CompleteMessage {
        AIMessage message;
    };
    struct SessionStarted {
        std::string sessionID;
    };
    struct AITitle {
        std::string title;
    };
    struct ControlInitialize {
        std::string requestId;
    };
    struct ControlRequest {
        ToolPermissionRequest request;
    };
    struct Error {
        std::string message;
        std::optional<std::string> errorType;
    };
    struct None { };
    struct TurnComplete { };

    using Value = std::variant<PartialMessage, CompleteMessage, SessionStarted, AITitle, ControlInitialize, ControlRequest, Error, None,
        TurnComplete>;
    Value value = None {};

    template<class Case>
    const Case* as() const
    {
        return std::get_if<Case>(&value);
    }
    template<class Case>
    bool is() const
    {
        return std::holds_alternative<Case>(value);
    }
};

} // namespace vorlix
