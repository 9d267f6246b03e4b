#include "Client/Transport/TransportError.h"

namespace vorlix {

TransportError::TransportError(Code code, std::string detail)
    : m_code(code)
    , m_detail(std::move(detail))
{
}

std::string TransportError::description() const
{
    return m_detail.empty() ? displayDescription() : displayDescription() + " (" + m_detail + ")";
}

std::string TransportError::displayDescription() const
{
    switch (m_code) {
    case Code::timedOut:
        return "The request timed out.";
    case Code::cannotFindHost:
        return "A server with the specified hostname could not be found.";
    case Code::cannotConnectToHost:
        return "Could not connect to the server.";
    case Code::networkConnectionLost:
        return "The network connection was lost.";
    case Code::secureConnectionFailed:
        return "An SSL error has occurred and a secure connection to the server cannot be made.";
    case Code::unsupportedURL:
        return "unsupported URL";
    case Code::other:
        break;
    }
    return m_detail.empty() ? "An unknown error occurred." : m_detail;
}

} // namespace vorlix
