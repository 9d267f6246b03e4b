/*
 * Turns the text of a failed send into what the user reads. A three-digit status or a known
 * bracketed prefix marks the text as a service problem, which gets an outage notice followed by
 * the reformatted error. Other texts pass through unchanged, and a missing text is treated as a
 * connection problem.
 */
#include "App/Errors/ServiceErrorTexts.h"

#include "Base/Text/Text.h"

#include <array>
#include <charconv>
#include <initializer_list>

namespace vorlix::ServiceErrorTexts {

namespace {

// The trailing space is part of the match, so digits are looked for directly behind it.
constexpr std::string_view marker = "status code ";

constexpr std::array<std::string_view, 6> servicePrefixes {
    "[api_error]",
    "[overloaded_error]",
    "[invalid_request_error]",
    "[not_found_error]",
    "[request_too_large]",
    "[rate_limit_error]",
};

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The digits right after the marker (possibly none), and where they end; none without the marker.
std::optional<std::pair<std::string_view, std::size_t>> digitsAfterMarker(std::string_view text)
{
    // Only the first marker counts; a later one with digits is not tried.
    const auto at = text.find(marker);
    if (at == std::string_view::npos)
        return std::nullopt;
    const std::size_t start = at + marker.size();
    std::size_t end = start;
    while (end < text.size() && isDigit(text[end]))
        ++end;
    return std::pair { text.substr(start, end - start), end };
}

// Appended piece by piece: g++ 12 sees a false overflow in chained concatenations of views.
std::string joined(std::initializer_list<std::string_view> pieces)
{
    std::string text;
    for (std::string_view piece : pieces)
        text.append(piece.data(), piece.size());
    return text;
}

} // namespace

std::optional<int> parseStatusCode(std::string_view text)
{
    const auto digits = digitsAfterMarker(text);
    if (!digits || digits->first.empty())
        return std::nullopt;
    int code = 0;
    const auto [end, error] = std::from_chars(digits->first.data(), digits->first.data() + digits->first.size(), code);
    // A number too large for int is reported as an error by from_chars, so it gives none instead
    // of a wrapped value.
    if (error != std::errc() || end != digits->first.data() + digits->first.size())
        return std::nullopt;
    return code;
}

bool isServiceOutageError(const std::optional<std::string>& errorDescription)
{
    if (!errorDescription)
        return false;
    // 401 and 403 do not count as outages by their number, yet such a text can still match a
    // prefix below.
    if (const auto code = parseStatusCode(*errorDescription); code && *code >= 400 && *code <= 599 && *code != 401 && *code != 403)
        return true;
    for (std::string_view prefix : servicePrefixes)
        if (std::string_view(*errorDescription).starts_with(prefix))
            return true;
    return false;
}

std::string formatServiceErrorDescription(std::string_view text)
{
    // Text before the marker is dropped: "failed: status code 529 Overloaded" becomes Error (529):
    // "Overloaded".
    if (const auto digits = digitsAfterMarker(text)) {
        const std::string_view rest = trimSpacesAndTabs(text.substr(digits->second));
        if (rest.empty())
            return joined({ "Error (", digits->first, "):" });
        return joined({ "Error (", digits->first, "): \"", rest, "\"" });
    }
    std::string_view body = text;
    if (body.starts_with('[')) {
        // "[api_error] Busy" becomes Error: "Busy"; without a closing bracket the whole text is
        // kept.
        if (const auto close = body.find(']'); close != std::string_view::npos)
            body = trimSpacesAndTabs(body.substr(close + 1));
    }
    if (body.empty())
        return "Error:";
    return joined({ "Error: \"", body, "\"" });
}

std::string messageSendFailureText(const std::optional<std::string>& errorDescription)
{
    if (!errorDescription)
        return "Ensure that you are connected to the internet.";
    if (isServiceOutageError(errorDescription))
        return joined({ "Claude, the AI service that powers Vorlix, may be experiencing an outage.\n\n",
            formatServiceErrorDescription(*errorDescription) });
    return *errorDescription;
}

} // namespace vorlix::ServiceErrorTexts
