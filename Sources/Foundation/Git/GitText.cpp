#include "Foundation/Git/GitText.h"

namespace vorlix::gittext {

std::size_t lineBreakLength(std::string_view text, std::size_t position)
{
    auto rest = text.substr(position);
    if (rest.empty())
        return 0;
    switch (rest.front()) {
    case '\r': return rest.starts_with("\r\n") ? 2 : 1;
    case '\n':
    case '\v':
    case '\f': return 1;
    default: break;
    }
    if (rest.starts_with("\xC2\x85"))
        return 2;
    if (rest.starts_with("\xE2\x80\xA8") || rest.starts_with("\xE2\x80\xA9"))
        return 3;
    return 0;
}

std::string trimmingLineBreaks(std::string_view text)
{
    while (auto length = lineBreakLength(text, 0))
        text.remove_prefix(length);
    // From the end: find the last position where a break runs to the end.
    bool trimmed = true;
    while (trimmed && !text.empty()) {
        trimmed = false;
        for (std::size_t length : { 1, 2, 3 }) {
            if (length > text.size())
                break;
            auto start = text.size() - length;
            if (lineBreakLength(text, start) == length) {
                text.remove_suffix(length);
                trimmed = true;
                break;
            }
        }
    }
    return std::string(text);
}

std::vector<std::string> splitAtLineBreaks(std::string_view text)
{
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (auto length = lineBreakLength(text, i)) {
            if (i > start)
                pieces.emplace_back(text.substr(start, i - start));
            i += length;
            start = i;
        } else {
            ++i;
        }
    }
    if (start < text.size())
        pieces.emplace_back(text.substr(start));
    return pieces;
}

} // namespace vorlix::gittext
