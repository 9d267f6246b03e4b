#include "Base/Logging/Redaction.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace vorlix {

namespace {

constexpr std::array<std::string_view, 8> kSensitiveParts = {
    "auth",
    "token",
    "secret",
    "password",
    "key",
    "cookie",
    "session",
    "signature",
};

} // namespace

std::string redacted(std::string_view)
{
    return std::string(kRedactedText);
}

bool isSensitiveHeader(std::string_view name)
{
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return std::any_of(
        kSensitiveParts.begin(), kSensitiveParts.end(), [&](std::string_view part) { return lower.find(part) != std::string::npos; });
}

std::string redactedHeaderValue(std::string_view name, std::string_view value)
{
    return isSensitiveHeader(name) ? redacted(value) : std::string(value);
}

} // namespace vorlix
