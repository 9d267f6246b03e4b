/*
 * Turns a transport failure's case and detail into the error's two texts: a sentence for display,
 * and the same sentence with the detail added.
 */
#include "Client/Transport/TransportError.h"

namespace vorlix {

TransportError::TransportError(Case code, std::string detail)
    : m_case(code)
    , m_detail(std::move(detail))
{
}

std::string TransportError::description() const
{
    // For timedOut, a detail of "x" gives "The request timed out. (x)"; with no detail the
    // brackets are left out.
    return m_detail.empty() ? displayDescription() : displayDescription() + " (" + m_detail + ")";
}

std::string TransportError::displayDescription() const
{
    switch (m_case) {
    case Case::timedOut:
        return "The request timed out.";
    case Case::cannotFindHost:
        return "A server with the specified hostname could not be found.";
    case Case::cannotConnectToHost:
        return "Could not connect to the server.";
    case Case::networkConnectionLost:
        return "The network connection was lost.";
    case Case::secureConnectionFailed:
        return "An SSL error has occurred and a secure connection to the server cannot be made.";
    case Case::unsupportedURL:
        return "unsupported URL";
    case Case::other:
        break;
    }
    // Reached by Case::other, which has no sentence of its own.
    return m_detail.empty() ? "An unknown error occurred." : m_detail;
}

} // namespace vorlix
