#pragma once

#include <string>
#include <string_view>

namespace vorlix {

// What a log message shows in place of a secret.
inline constexpr std::string_view kRedactedText = "<private>";

// For log arguments that hold a token, key or password: only "<private>" is ever printed.
std::string redacted(std::string_view secret);

} // namespace vorlix
