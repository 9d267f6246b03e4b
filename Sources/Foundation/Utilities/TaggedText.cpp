#include "Foundation/Utilities/TaggedText.h"

#include "Base/Text/Text.h"

#include <algorithm>

namespace vorlix {

namespace {

// Appended piece by piece: g++ 12 at -O3 warns about `"<" + std::string(name)` (a false
// stringop-overflow in the inlined insert), and the build treats warnings as errors.
std::string tagText(std::string_view before, std::string_view name)
{
    std::string tag;
    tag.reserve(before.size() + name.size() + 1);
    tag.append(before).append(name).push_back('>');
    return tag;
}

std::string openingTag(std::string_view name)
{
    return tagText("<", name);
}

std::string closingTag(std::string_view name)
{
    return tagText("</", name);
}

std::size_t codePointLength(unsigned char lead)
{
    return lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
}

// Whether the tag at `at` is whole characters of the text: a combining mark after its ">" (or
// a prepended mark before its "<") makes one character of the two, and then it is no tag.
bool isWholeCharacters(std::string_view text, std::size_t at, std::size_t length)
{
    if (at > 0) {
        std::size_t start = at - 1;
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xc0) == 0x80)
            --start;
        if (graphemeCount(text.substr(start, at - start + 1)) == 1)
            return false;
    }
    const std::size_t end = at + length;
    if (end < text.size()) {
        const std::size_t next = std::min(codePointLength(static_cast<unsigned char>(text[end])), text.size() - end);
        if (graphemeCount(text.substr(end - 1, next + 1)) == 1)
            return false;
    }
    return true;
}

// The next tag from `from` on that stands as whole characters.
std::size_t findTag(std::string_view text, std::string_view tag, std::size_t from)
{
    for (auto at = text.find(tag, from); at != std::string_view::npos; at = text.find(tag, at + 1)) {
        if (isWholeCharacters(text, at, tag.size()))
            return at;
    }
    return std::string_view::npos;
}

// Where the closing tag that matches an opening tag ending at `from` begins. A tag found ahead
// of the position is remembered rather than searched for again, so that text from an agent
// with many tags costs one pass, not one pass per tag.
std::optional<std::size_t> matchingClose(std::string_view text, std::size_t from, std::string_view name)
{
    const std::string open = openingTag(name);
    const std::string close = closingTag(name);
    int depth = 1;
    std::size_t position = from;
    std::size_t nextClose = findTag(text, close, position);
    std::size_t nextOpen = findTag(text, open, position);
    for (;;) {
        if (nextClose != std::string_view::npos && nextClose < position)
            nextClose = findTag(text, close, position);
        if (nextClose == std::string_view::npos)
            return std::nullopt;
        if (nextOpen != std::string_view::npos && nextOpen < position)
            nextOpen = findTag(text, open, position);
        if (nextOpen != std::string_view::npos && nextOpen < nextClose) {
            ++depth;
            position = nextOpen + open.size();
        } else if (depth == 1) {
            return nextClose;
        } else {
            --depth;
            position = nextClose + close.size();
        }
    }
}

bool isTagNameCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

} // namespace

std::optional<std::string> extractTaggedContent(std::string_view tag, std::string_view text)
{
    const std::string open = openingTag(tag);
    const auto start = findTag(text, open, 0);
    if (start == std::string_view::npos)
        return std::nullopt;
    const auto contentStart = start + open.size();
    const auto end = matchingClose(text, contentStart, tag);
    if (!end)
        return std::nullopt;
    return std::string(text.substr(contentStart, *end - contentStart));
}

std::string removeTaggedContent(std::string_view tag, std::string_view text)
{
    const std::string open = openingTag(tag);
    const std::string close = closingTag(tag);
    std::string result;
    std::size_t copied = 0; // everything before this has been handled
    auto start = findTag(text, open, 0);
    if (start == std::string_view::npos)
        return std::string(text);
    while (start != std::string_view::npos) {
        std::size_t copyEnd = start;
        // A line feed that ends a carriage-return pair is part of one line break, which stays.
        if (copyEnd > copied && text[copyEnd - 1] == '\n' && !(copyEnd >= 2 && text[copyEnd - 2] == '\r'))
            --copyEnd;
        result.append(text.substr(copied, copyEnd - copied));
        const auto end = matchingClose(text, start + open.size(), tag);
        if (!end) {
            result.append(text.substr(copyEnd));
            return result;
        }
        copied = *end + close.size();
        start = findTag(text, open, copied);
    }
    result.append(text.substr(copied));
    return result;
}

std::optional<std::pair<std::string, std::string>> parseTaggedElement(std::string_view text)
{
    const std::string trimmedText = trimmed(text);
    if (trimmedText.size() < 2 || trimmedText.front() != '<' || trimmedText.back() != '>')
        return std::nullopt;
    const auto nameEnd = trimmedText.find('>');
    const std::string name = trimmedText.substr(1, nameEnd - 1);
    if (name.empty())
        return std::nullopt;
    for (char c : name) {
        if (!isTagNameCharacter(c))
            return std::nullopt;
    }
    auto content = extractTaggedContent(name, trimmedText);
    if (!content)
        return std::nullopt;
    if (openingTag(name) + *content + closingTag(name) != trimmedText)
        return std::nullopt;
    return std::pair { name, std::move(*content) };
}

bool isASCIIDigit(std::u32string_view character)
{
    return character.size() == 1 && character[0] >= U'0' && character[0] <= U'9';
}

bool directoryHasVisibleEntries(const std::filesystem::path& folder)
{
    // Throws filesystem_error for a missing, unreadable or non-folder path.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (!name.empty() && name.front() != '.')
            return true;
    }
    return false;
}

} // namespace vorlix
