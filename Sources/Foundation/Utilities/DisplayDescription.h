#pragma once

#include <exception>
#include <string>

namespace vorlix {

// The text to show a user for any failure: an Error's own displayDescription(); otherwise,
// when the failure was thrown with std::throw_with_nested around an Error, that Error's text;
// otherwise what().
std::string displayDescription(const std::exception& error);
std::string displayDescription(std::exception_ptr error);

// False for failures that are expected interruptions rather than faults worth reporting:
// cancellation, and URL-loading failures with the codes of a cancelled request (-999), a lost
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
