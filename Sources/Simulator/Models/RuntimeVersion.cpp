/*
 * Turns runtime names and identifiers into versions in stages: parseRuntimeVersion strips the iOS
 * markers, parseVersionLeniently tries the strict parse, and versionComponents supplies loose
 * integers when that fails.
 */
#include "Simulator/Models/RuntimeVersion.h"

#include "Base/Text/Text.h"

#include <charconv>
#include <string>

namespace vorlix {

std::vector<std::int64_t> versionComponents(std::string_view text)
{
    std::vector<std::int64_t> components;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = text.find_first_of(".-", start);
        const std::string piece = trimmed(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (!piece.empty()) {
            const char* first = piece.data();
            const char* last = piece.data() + piece.size();
            // from_chars does not accept a leading plus, so it is skipped here; a lone "+" then
            // leaves an empty range and is dropped.
            if (*first == '+')
                ++first;
            std::int64_t value = 0;
            const auto [stop, error] = std::from_chars(first, last, value);
            if (first != last && error == std::errc() && stop == last)
                components.push_back(value);
        }
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return components;
}

std::optional<SemanticVersion> parseVersionLeniently(std::string_view text)
{
    if (auto strict = SemanticVersion::parse(text))
        return strict;
    const auto components = versionComponents(text);
    if (components.empty())
        return std::nullopt;
    // Missing parts become 0 and integers after the third are ignored, so "18-2" gives 18.2.0.
    return SemanticVersion { components[0], components.size() > 1 ? components[1] : 0, components.size() > 2 ? components[2] : 0 };
}

// Without the removal, the lenient split of "iOS 18.2" would yield "iOS 18", which is no integer,
// and "2", giving 2.0.0.
std::optional<SemanticVersion> parseRuntimeVersion(std::string_view text)
{
    std::string cleaned(text);
    for (std::string_view prefix : { std::string_view("iOS-"), std::string_view("iOS ") }) {
        for (std::size_t at = cleaned.find(prefix); at != std::string::npos; at = cleaned.find(prefix, at))
            cleaned.erase(at, prefix.size());
    }
    return parseVersionLeniently(cleaned);
}

} // namespace vorlix
