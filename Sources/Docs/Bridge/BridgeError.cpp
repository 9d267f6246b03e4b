/*
 * Translates between bridge error codes and their names through one shared table, and turns errors
 * into text. BridgeError::description() builds on both halves: the code's name comes from the
 * table, and the cause's text from localizedDescriptionOf(), which chooses by the dynamic type of
 * the exception.
 */
#include "Docs/Bridge/BridgeError.h"

#include "Docs/Bridge/PlatformError.h"

#include <array>
#include <utility>

namespace vorlix {

namespace {
// A new enum case needs a row here and a larger array size; without the row, rawValue() yields
// empty text and description() starts with "[] ".
constexpr std::array<std::pair<BridgeErrorCode, std::string_view>, 10> kCodes { {
    { BridgeErrorCode::frameworkUnavailable, "frameworkUnavailable" },
    { BridgeErrorCode::classUnavailable, "classUnavailable" },
    { BridgeErrorCode::selectorUnavailable, "selectorUnavailable" },
    { BridgeErrorCode::assetNotFound, "assetNotFound" },
    { BridgeErrorCode::invalidResponse, "invalidResponse" },
    { BridgeErrorCode::invalidEmbedding, "invalidEmbedding" },
    { BridgeErrorCode::operationFailed, "operationFailed" },
    { BridgeErrorCode::invalidScore, "invalidScore" },
    { BridgeErrorCode::searchFailed, "searchFailed" },
    { BridgeErrorCode::timeout, "timeout" },
} };
}

std::string_view rawValue(BridgeErrorCode code)
{
    for (const auto& [value, text] : kCodes) {
        if (value == code)
            return text;
    }
    return {};
}

std::optional<BridgeErrorCode> bridgeErrorCodeFromRawValue(std::string_view text)
{
    for (const auto& [value, name] : kCodes) {
        if (name == text)
            return value;
    }
    return std::nullopt;
}

BridgeError::BridgeError(BridgeErrorCode code, std::string message, std::exception_ptr underlyingError)
    : Error(std::move(underlyingError))
    , m_case(code)
    , m_message(std::move(message))
{ }

std::string BridgeError::description() const
{
    // Appended piece by piece: g++ 12 at -O3 warns falsely about chained literal concatenation.
    std::string text = "[";
    text += rawValue(m_case);
    text += "] ";
    text += m_message;
    // With code searchFailed, message "no rows" and a std::runtime_error("disk full") underneath,
    // the text is "[searchFailed] no rows (disk full)".
    if (underlying()) {
        text += " (";
        text += localizedDescriptionOf(underlying());
        text += ")";
    }
    return text;
}

std::string localizedDescriptionOf(const std::exception_ptr& error)
{
    const std::exception* exception = exceptionIn(error);
    if (!exception)
        return "unknown error";
    // Must come before the Error test: PlatformError derives from Error, so the later branch would
    // take it and use displayDescription() instead.
    if (const auto* platform = dynamic_cast<const PlatformError*>(exception))
        return platform->localizedDescription();
    if (const auto* ours = dynamic_cast<const Error*>(exception))
        return ours->displayDescription();
    return exception->what();
}

} // namespace vorlix
