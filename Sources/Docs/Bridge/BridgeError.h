#pragma once

#include "Base/Core/Error.h"

#include <optional>
#include <string>
#include <string_view>

namespace vorlix {

// The one error of the documentation bridge. Its text is "[code] message", followed by
// " (…)" with the underlying error's localized description when there is one.
class BridgeError : public Error {
public:
    enum class Case {
        frameworkUnavailable,
        classUnavailable,
        selectorUnavailable,
        assetNotFound,
        invalidResponse,
        invalidEmbedding,
        operationFailed,
        invalidScore,
        searchFailed,
        timeout,
    };

    BridgeError(Case code, std::string message, std::exception_ptr underlyingError = nullptr);

    Case errorCase() const { return m_case; }
    const std::string& message() const { return m_message; }
    const std::exception_ptr& underlyingError() const { return underlying(); }

    std::string description() const override;

private:
    Case m_case;
    std::string m_message;
};

// The bridge's name for the cases, which its callers and the raw values use.
using BridgeErrorCode = BridgeError::Case;

std::string_view rawValue(BridgeErrorCode code);
// Exact, case-sensitive match on the case name; anything else is no code.
std::optional<BridgeErrorCode> bridgeErrorCodeFromRawValue(std::string_view text);

// The text a user would see for any failure: a platform error's localized description, an
// Error's display text, otherwise what().
std::string localizedDescriptionOf(const std::exception_ptr& error);

} // namespace vorlix
