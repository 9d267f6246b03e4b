/*
 * Turns a stored case and its detail into a numeric code and two texts. The short text is chosen
 * by the case, and the long one is built from it, so a change to a short sentence shows in both.
 */
#include "Net/HTTP/TransportError.h"

namespace vorlix {

TransportError::TransportError(Case code, std::string detail) : m_case(code), m_detail(std::move(detail))
{ }

int TransportError::urlErrorCode() const
{
    // There is no default label, so a compiler that checks switches over enums can point out a new
    // case that has no code yet.
    switch (m_case) {
    case Case::timedOut: return -1001;
    case Case::unsupportedURL: return -1002;
    case Case::cannotFindHost: return -1003;
    case Case::cannotConnectToHost: return -1004;
    case Case::networkConnectionLost: return -1005;
    case Case::notConnectedToInternet: return -1009;
    case Case::badServerResponse: return -1011;
    case Case::dataLengthExceedsMaximum: return -1103;
    case Case::secureConnectionFailed: return -1200;
    case Case::other: break;
    }
    return -1;
}

std::string TransportError::description() const
{
    // With a detail of "no reply", timedOut reads "The request timed out. (no reply)".
    return m_detail.empty() ? displayDescription() : displayDescription() + " (" + m_detail + ")";
}

std::string TransportError::displayDescription() const
{
    switch (m_case) {
    case Case::timedOut: return "The request timed out.";
    case Case::cannotFindHost: return "A server with the specified hostname could not be found.";
    case Case::cannotConnectToHost: return "Could not connect to the server.";
    case Case::networkConnectionLost: return "The network connection was lost.";
    case Case::notConnectedToInternet: return "The Internet connection appears to be offline.";
    case Case::badServerResponse: return "The server returned a bad response.";
    case Case::dataLengthExceedsMaximum: return "The resource exceeds the maximum size.";
    case Case::secureConnectionFailed: return "An SSL error has occurred and a secure connection to the server cannot be made.";
    case Case::unsupportedURL: return "unsupported URL";
    case Case::other: break;
    }
    // Only other gets here. It has no sentence of its own, so its detail becomes the displayed
    // text.
    return m_detail.empty() ? "An unknown error occurred." : m_detail;
}

} // namespace vorlix
