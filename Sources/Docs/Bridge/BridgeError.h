#pragma once

#include "Base/Core/Error.h"

#include <optional>
#include <string>
#include <string_view>

namespace vorlix {

enum class BridgeErrorCode {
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

std::string_view rawValue(BridgeErrorCode code);
// Exact, case-sensitive match on the case name; anything else is no code.
std::optional<BridgeErrorCode> bridgeErrorCodeFromRawValue(std::string_view text);

// The one error of the documentation bridge. Its text is "[code] message", followed by
// " (…)" with the underlying error's localized description when there is one.
class BridgeError : public Error {
public:
    BridgeError(BridgeErrorCode code, std::string message, std::exception_ptr underlyingError = nullptr);

    BridgeErrorCode code() const { return m_code; }
    const std::string& message() const { return m_message; }
    const std::exception_ptr& underlyingError() const { return underlying(); }

    std::string description() const override;

private:
    BridgeErrorCode m_code;
    std::string m_message;
};

// The text a user would see for any failure: a platform error's localized description, an
// Error's display text, otherwise what().
std::string localizedDescriptionOf(const std::exception_ptr& error);

} // namespace vorlix
