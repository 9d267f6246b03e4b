/*
 * Cuts git output into lines, fields, paths and names. Line-based text goes through
 * lineBreakLength, whose result is both the test for a break and the step over it; the gitlink and
 * submodule readers build on nulSeparated instead. The views nulSeparated returns point into the
 * caller's buffer, while the other lists own their strings.
 */
#include "Foundation/Git/GitText.h"

#include "Base/Text/Text.h"

#include <algorithm>

namespace vorlix::gittext {

std::size_t lineBreakLength(std::string_view text, std::size_t position)
{
    // A position equal to the size gives 0; a larger one makes substr throw std::out_of_range.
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
        // A closing "\r\n" goes in two rounds, "\n" and then "\r". The last byte of U+0085 matches
        // nothing alone, so length 2 finds it.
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

std::vector<std::string_view> nulSeparated(std::string_view output)
{
    std::vector<std::string_view> fields;
    for (std::size_t start = 0; start < output.size();) {
        // Without a closing NUL the field runs to the end. "a\0\0b\0" gives "a", "" and "b".
        auto end = std::min(output.find('\0', start), output.size());
        fields.push_back(output.substr(start, end - start));
        start = end + 1;
    }
    return fields;
}

std::vector<std::string> nameOnlyPaths(std::string_view output)
{
    std::vector<std::string> names;
    for (const auto& piece : splitAtLineBreaks(output)) {
        if (auto name = trimmed(piece); !name.empty())
            names.push_back(std::move(name));
    }
    return names;
}

std::vector<std::string> gitlinkPaths(std::string_view output)
{
    std::vector<std::string> paths;
    for (auto entry : nulSeparated(output)) {
        auto tab = entry.find('\t');
        if (tab == std::string_view::npos || !entry.starts_with("160000 "))
            continue;
        std::string path(entry.substr(tab + 1));
        // Comparing with the last path is enough because git lists a path's stages next to each
        // other.
        if (paths.empty() || paths.back() != path)
            paths.push_back(std::move(path));
    }
    return paths;
}

std::vector<std::string> submoduleNames(std::string_view output)
{
    std::vector<std::string> names;
    for (auto key : nulSeparated(output)) {
        constexpr std::string_view prefix = "submodule.";
        auto last = key.rfind('.');
        // In "submodule.a.b.path" the last dot is at 13, so the 3 characters from 10 give "a.b";
        // "submodule.recurse" has its last dot at 9 and is skipped. A name comes once per matching
        // key.
        if (key.starts_with(prefix) && last != std::string_view::npos && last > prefix.size())
            names.emplace_back(key.substr(prefix.size(), last - prefix.size()));
    }
    return names;
}

} // namespace vorlix::gittext
