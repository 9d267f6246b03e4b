#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorlix {

// What a failed send's alert says. Errors of the AI service behind the product carry an HTTP
// status ("status code 529 …") or begin with the service's bracketed error type
// ("[rate_limit_error] …"); those read as a possible outage and get a plainer last line.
namespace ServiceErrorTexts {

// The run of decimal digits right after the first "status code "; none without digits.
std::optional<int> parseStatusCode(std::string_view text);
bool isServiceOutageError(const std::optional<std::string>& errorDescription);
std::string formatServiceErrorDescription(std::string_view text);
// `errorDescription` is the error's text for the user; none when there is no error.
std::string messageSendFailureText(const std::optional<std::string>& errorDescription);

} // namespace ServiceErrorTexts

} // namespace vorlix
