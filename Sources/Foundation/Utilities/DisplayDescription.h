#pragma once

#include <exception>
#include <string>

namespace vorlix {

// The text to show a user for any failure: "stopped" for a stop however deeply wrapped; an
// Error's own displayDescription(); otherwise the text of the first Error it wraps (see
// Error::underlying()); otherwise what().
std::string displayDescription(const std::exception& error);
std::string displayDescription(std::exception_ptr error);

// False for failures that are expected interruptions rather than faults worth reporting,
// found anywhere along the wrapping chain: cancellation, and URL-loading failures with the codes of a cancelled request (-999), a lost
// connection (-1005) or no internet connection (-1009).
bool isUnexpectedError(const std::exception& error);
bool isUnexpectedError(std::exception_ptr error);

// Implemented by errors of the URL-loading layer, so that code below that layer can classify
// them by the platform's URL error codes.
class URLLoadingErrorCode {
public:
    virtual ~URLLoadingErrorCode() = default;
    virtual int urlErrorCode() const = 0;
};

} // namespace vorlix
