#include "Client/Transport/TransportError.h"

namespace vorlix {

TransportError::TransportError(Code code, std::string detail)
    : m_code(code)
    , m_detail(std::move(detail))
{
}

int TransportError::urlErrorCode() const
{
    switch (m_code) {
    case Code::timedOut:
        return -1001;
    case Code::unsupportedURL:
        return -1002;
    case Code::cannotFindHost:
        return -1003;
    case Code::cannotConnectToHost:
        return -1004;
    case Code::networkConnectionLost:
        return -1005;
    case Code::notConnectedToInternet:
        return -1009;
    case Code::badServerResponse:
        return -1011;
    case Code::dataLengthExceedsMaximum:
        return -1103;
    case Code::secureConnectionFailed:
        return -1200;
    case Code::other:
        break;
    }
    return -1;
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
    case Code::notConnectedToInternet:
        return "The Internet connection appears to be offline.";
    case Code::badServerResponse:
        return "The server returned a bad response.";
    case Code::dataLengthExceedsMaximum:
        return "The resource exceeds the maximum size.";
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
