#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorlix {

// A status title written as one element, "<name>body</name>", which a status line draws as a
// badge followed by the message.
struct ParsedTitle {
    struct Tag {
        std::string name;
        std::string body;
        bool operator==(const Tag&) const = default;
    };

    std::string original;
    std::optional<Tag> tag;

    static ParsedTitle parse(std::string title);

    // A tag whose name contains "error" in any case.
    bool isErrorTagged() const;
    bool operator==(const ParsedTitle&) const = default;
};

// The name and body of a title that is exactly one element (surrounding whitespace aside), the
// element's own nested elements of the same name balanced inside it; none otherwise. Names are
// ASCII letters, digits, "_" and "-".
std::optional<ParsedTitle::Tag> parseEnclosingTag(std::string_view title);

// "tool_use_error" reads "Tool Use Error": split at "_" and "-", each piece capitalised.
std::string tagDisplayName(std::string_view name);

// What follows the badge: an error's body without its surrounding spaces and tabs and without a
// leading "error:"; any other tag's body as written.
std::string tagMessage(const ParsedTitle::Tag& tag);

bool isErrorTagName(std::string_view name);

} // namespace vorlix
