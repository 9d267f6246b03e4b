/*
 * Recognises a title that is, as a whole, one element such as <name>body</name>, and turns its
 * parts into readable text. ParsedTitle::parse() keeps the full title beside the optional tag,
 * which is absent when the title doesn't have that form. tagDisplayName() and tagMessage() then
 * work on the tag's name and body, with isErrorTagName() deciding whether the body is treated as
 * an error message.
 */
#include "Transcript/Cells/TaggedTitle.h"

#include "Base/Text/Text.h"

#include <QString>
#include <fmt/format.h>

namespace vorlix {

namespace {

bool isNameCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

std::string_view trimmedView(std::string_view text, std::string_view characters)
{
    const auto first = text.find_first_not_of(characters);
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(characters);
    return text.substr(first, last - first + 1);
}

} // namespace

std::optional<ParsedTitle::Tag> parseEnclosingTag(std::string_view title)
{
    const std::string_view text = trimmedView(title, " \t\n\r\v\f");
    if (text.size() < 2 || text.front() != '<' || text.back() != '>')
        return std::nullopt;
    // Always found, since the text ends in '>'. Attributes are refused by the name check, as a
    // space or '=' is no name character.
    const auto nameEnd = text.find('>');
    const std::string_view name = text.substr(1, nameEnd - 1);
    if (name.empty() || !std::all_of(name.begin(), name.end(), isNameCharacter))
        return std::nullopt;

    const std::string opening = fmt::format("<{}>", name);
    const std::string closing = fmt::format("</{}>", name);
    // Walk the same-named elements, counting depth, to the closing tag that balances the first.
    int depth = 1;
    // For "<a>x<a>y</a>z</a>" depth goes 1, 2, 1, 0 and the body is "x<a>y</a>z".
    std::size_t at = opening.size();
    while (at < text.size()) {
        const auto nextOpen = text.find(opening, at);
        const auto nextClose = text.find(closing, at);
        if (nextClose == std::string_view::npos)
            return std::nullopt;
        if (nextOpen != std::string_view::npos && nextOpen < nextClose) {
            ++depth;
            at = nextOpen + opening.size();
            continue;
        }
        if (--depth == 0) {
            // Refuses "<a>x</a><a>y</a>", whose first element closes before the text ends.
            if (nextClose + closing.size() != text.size())
                return std::nullopt;
            return ParsedTitle::Tag { std::string(name), std::string(text.substr(opening.size(), nextClose - opening.size())) };
        }
        at = nextClose + closing.size();
    }
    return std::nullopt;
}

// Matches anywhere in the name and in either case, so "tool_use_Error" counts.
bool isErrorTagName(std::string_view name)
{
    return lowercased(name).find("error") != std::string::npos;
}

ParsedTitle ParsedTitle::parse(std::string title)
{
    // Must come before the move below, which empties title; the tag holds its own copies.
    auto tag = parseEnclosingTag(title);
    return ParsedTitle { std::move(title), std::move(tag) };
}

bool ParsedTitle::isErrorTagged() const
{
    return tag && isErrorTagName(tag->name);
}

std::string tagDisplayName(std::string_view name)
{
    std::string result;
    std::size_t start = 0;
    // An end at name.size() puts start one past it, which ends the loop.
    while (start <= name.size()) {
        auto end = name.find_first_of("_-", start);
        if (end == std::string_view::npos)
            end = name.size();
        // Skips the empty pieces between adjacent separators: "tool__use-error" becomes "Tool Use
        // Error".
        if (end > start) {
            const QString piece = QString::fromUtf8(name.data() + start, qsizetype(end - start)).toLower();
            if (!result.empty())
                result += ' ';
            result += (piece.left(1).toUpper() + piece.mid(1)).toStdString();
        }
        start = end + 1;
    }
    return result;
}

std::string tagMessage(const ParsedTitle::Tag& tag)
{
    if (!isErrorTagName(tag.name))
        return tag.body;
    std::string_view message = trimmedView(tag.body, " \t");
    // Removes one prefix at most: "Error: error: x" gives "error: x".
    if (lowercased(message.substr(0, 6)) == "error:")
        message = trimmedView(message.substr(6), " \t");
    return std::string(message);
}

} // namespace vorlix
