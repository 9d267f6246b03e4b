#pragma once

#include <string>
#include <string_view>

namespace vorlix {

// What a log message shows in place of a secret.
inline constexpr std::string_view kRedactedText = "<private>";

// For log arguments that hold a token, key or password: only "<private>" is ever printed.
std::string redacted(std::string_view secret);

// HTTP header names whose values carry credentials (Authorization, Cookie, API keys, tokens…),
// compared without regard to case. Erring towards redaction: a hidden nonce costs nothing.
bool isSensitiveHeader(std::string_view name);

// The value as it may be logged: unchanged for ordinary headers, "<private>" for sensitive ones.
std::string redactedHeaderValue(std::string_view name, std::string_view value);

} // namespace vorlix
