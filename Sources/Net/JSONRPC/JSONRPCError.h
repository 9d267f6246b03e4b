#pragma once

#include "Base/Core/Error.h"
#include "Net/JSONRPC/JSONRPCMessage.h"

#include <optional>
#include <string>

namespace vorlix {

// A line from a peer that is not a JSON-RPC message. It says which of the protocol's own
// errors answers it and, when the id could still be read, which request that answer is for.
// Its texts never quote the line, which may hold a secret.
class JSONRPCError : public Error {
public:
    enum class Case {
        parseError, // not JSON at all
        invalidRequest, // meant as a request or notification, or unreadable as anything
        invalidResponse, // meant as a response: never answered, or two peers would loop
    };

    JSONRPCError(Case errorCase, std::optional<JSONRPCMessage::ID> id, std::string reason, std::exception_ptr underlying = nullptr);

    Case errorCase() const { return m_case; }
    // The id of the request this was meant to be, when it could be read.
    const std::optional<JSONRPCMessage::ID>& id() const { return m_id; }
    // What was wrong, e.g. "\"id\" must be an integer or a string".
    const std::string& reason() const { return m_reason; }

    // The protocol's error for this case, with its standard message ("Parse error", "Invalid
    // Request"), for the answer to a request.
    JSONRPCMessage::ErrorObject errorObject() const;

    std::string description() const override;

private:
    Case m_case;
    std::optional<JSONRPCMessage::ID> m_id;
    std::string m_reason;
};

} // namespace vorlix
