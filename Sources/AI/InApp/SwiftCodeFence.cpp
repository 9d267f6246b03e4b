#include "AI/InApp/SwiftCodeFence.h"

#include "Base/Text/Text.h"

namespace vorlix {

std::string stripSwiftCodeFence(std::string_view code)
{
    std::string text = trimmed(code);
    constexpr std::string_view opening = "```swift\n";
    constexpr std::string_view closing = "\n```";
    std::string_view rest = text;
    if (rest.starts_with(opening))
        rest.remove_prefix(opening.size());
    if (rest.ends_with(closing))
        rest.remove_suffix(closing.size());
    return std::string(rest);
}

std::vector<std::string_view> codeLines(std::string_view code)
{
    std::vector<std::string_view> lines;
    while (true) {
        const auto end = code.find('\n');
        lines.push_back(code.substr(0, end));
        if (end == std::string_view::npos)
            return lines;
        code.remove_prefix(end + 1);
    }
}

} // namespace vorlix
