#pragma once

#include "Base/Core/Error.h"

#include <optional>
#include <string>

namespace vorlix {

// A messages-API request that failed. Its texts never carry the key, a header value or a
// request body: at most the status, the provider's error type and message, and the network
// layer's own account of a transport failure.
class MessagesAPIError : public Error {
public:
    enum class Case {
        notConfigured, // no usable address or key
        status, // the API answered with a failure status
        transport, // no answer, or the transfer broke
        timedOut, // nothing arrived for the transfer time limit
        invalidResponse, // the answer broke its format or its bounds
    };

    static MessagesAPIError notConfigured(std::string detail);
    static MessagesAPIError status(int statusCode, std::string errorType, std::string message, std::optional<std::string> requestID);
    static MessagesAPIError transport(std::string detail);
    static MessagesAPIError timedOut();
    static MessagesAPIError invalidResponse(std::string detail);

    Case errorCase() const { return m_case; }
    int statusCode() const { return m_statusCode; }
    const std::string& errorType() const { return m_errorType; }
    const std::string& message() const { return m_message; }
    const std::optional<std::string>& requestID() const { return m_requestID; }

    std::string description() const override;
    std::string displayDescription() const override;

private:
    MessagesAPIError(Case kind, std::string message) : m_case(kind), m_message(std::move(message)) { }

    Case m_case;
    int m_statusCode = 0;
    std::string m_errorType;
    std::string m_message;
    std::optional<std::string> m_requestID;
};

} // namespace vorlix
