#include "AI/InApp/MessagesAPI/MessagesAPIError.h"

#include <fmt/format.h>

namespace vorlix {

MessagesAPIError MessagesAPIError::notConfigured(std::string detail)
{
    return MessagesAPIError(Case::notConfigured, std::move(detail));
}

MessagesAPIError MessagesAPIError::status(int statusCode, std::string errorType, std::string message, std::optional<std::string> requestID)
{
    MessagesAPIError error(Case::status, std::move(message));
    error.m_statusCode = statusCode;
    error.m_errorType = std::move(errorType);
    error.m_requestID = std::move(requestID);
    return error;
}

MessagesAPIError MessagesAPIError::transport(std::string detail)
{
    return MessagesAPIError(Case::transport, std::move(detail));
}

MessagesAPIError MessagesAPIError::timedOut()
{
    return MessagesAPIError(Case::timedOut, "The request timed out.");
}

MessagesAPIError MessagesAPIError::invalidResponse(std::string detail)
{
    return MessagesAPIError(Case::invalidResponse, std::move(detail));
}

std::string MessagesAPIError::description() const
{
    switch (m_case) {
    case Case::notConfigured: return "The messages API is not configured: " + m_message;
    case Case::status: {
        std::string text = fmt::format("HTTP {}", m_statusCode);
        if (!m_errorType.empty())
            text += " " + m_errorType;
        if (!m_message.empty())
            text += ": " + m_message;
        if (m_requestID)
            text += " (request " + *m_requestID + ")";
        return text;
    }
    case Case::transport: return "The connection to the messages API failed: " + m_message;
    case Case::timedOut: return m_message;
    case Case::invalidResponse: return "The messages API sent an invalid answer: " + m_message;
    }
    return m_message;
}

std::string MessagesAPIError::displayDescription() const
{
    if (m_case == Case::status) {
        if (!m_message.empty())
            return m_message;
        return fmt::format("The server answered with status {}.", m_statusCode);
    }
    return description();
}

} // namespace vorlix
