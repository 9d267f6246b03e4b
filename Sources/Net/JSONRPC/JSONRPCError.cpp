/*
 * Carries what was wrong with a peer's message, and turns the case into the protocol's error
 * object or a readable text.
 */
#include "Net/JSONRPC/JSONRPCError.h"

namespace vorlix {

JSONRPCError::JSONRPCError(Case errorCase, std::optional<JSONRPCMessage::ID> id, std::string reason, std::exception_ptr underlying)
    : Error(std::move(underlying))
    , m_case(errorCase)
    , m_id(std::move(id))
    , m_reason(std::move(reason))
{ }

JSONRPCMessage::ErrorObject JSONRPCError::errorObject() const
{
    if (m_case == Case::parseError)
        return { JSONRPCMessage::ErrorObject::parseError, "Parse error" };
    // invalidResponse ends up here too, so a caller must look at errorCase() before deciding to
    // answer at all.
    return { JSONRPCMessage::ErrorObject::invalidRequest, "Invalid Request" };
}

std::string JSONRPCError::description() const
{
    switch (m_case) {
    case Case::parseError: return "Not a JSON-RPC message: " + m_reason;
    case Case::invalidRequest: return "Invalid JSON-RPC request: " + m_reason;
    case Case::invalidResponse: return "Invalid JSON-RPC response: " + m_reason;
    }
    return m_reason;
}

} // namespace vorlix
