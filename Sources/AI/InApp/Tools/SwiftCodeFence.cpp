/*
 * Prepares code text for tools that work by line.
 */
#include "AI/InApp/Tools/SwiftCodeFence.h"

#include "Base/Text/Text.h"

namespace vorlix {

std::string stripSwiftCodeFence(std::string_view code)
{
    // Trimming comes first, so that whitespace around the fence cannot hide its markers from the
    // tests below.
    std::string text = trimmed(code);
    constexpr std::string_view opening = "```swift\n";
    constexpr std::string_view closing = "\n```";
    if (text.starts_with(opening))
        text.erase(0, opening.size());
    if (text.ends_with(closing))
        text.resize(text.size() - closing.size());
    return text;
}

std::vector<std::string_view> codeLines(std::string_view code)
{
    std::vector<std::string_view> lines;
    while (true) {
        const auto end = code.find('\n');
        // Without a line feed, substr takes all that is left, so even empty text yields one line.
        lines.push_back(code.substr(0, end));
        if (end == std::string_view::npos)
            return lines;
        code.remove_prefix(end + 1);
    }
}

} // namespace vorlix
