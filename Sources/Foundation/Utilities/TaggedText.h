#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vorlix {

// Tagged text is "<name>content</name>", as coding agents put around blocks they insert into
// message text. Tags are found by exact text search over whole user-perceived characters (a
// tag whose ">" carries a combining mark is none); nested elements of the same name count.

// The content of the first element with the tag, nested same-name elements included; absent
// when there is no such element or it is never closed.
std::optional<std::string> extractTaggedContent(std::string_view tag, std::string_view text);
// The text without every element with the tag, and without the line feed right before each.
// From an element that is never closed on, the text stays as it is.
std::string removeTaggedContent(std::string_view tag, std::string_view text);
// The name and content when the whole text (blanks around it aside) is one element whose name
// is made of ASCII letters, digits, "_" and "-".
std::optional<std::pair<std::string, std::string>> parseTaggedElement(std::string_view text);

// True for a single character "0" to "9".
bool isASCIIDigit(std::u32string_view character);

// The name of the preferred element: with the elements sorted by name, the first that passes
// `isPreferred`, else the first of all; absent for no elements.
template<class Range, class Name, class Preferred>
std::optional<std::string> preferredElementName(const Range& elements, Name&& name, Preferred&& isPreferred)
{
    std::optional<std::string> firstName;
    std::optional<std::string> preferredName;
    for (const auto& element : elements) {
        std::string elementName = name(element);
        if (!firstName || elementName < *firstName)
            firstName = elementName;
        if (isPreferred(element) && (!preferredName || elementName < *preferredName))
            preferredName = std::move(elementName);
    }
    return preferredName ? preferredName : firstName;
}

// True when the folder holds an entry whose name does not begin with a dot. Fails with the
// file system's error when the folder cannot be listed.
bool directoryHasVisibleEntries(const std::filesystem::path& folder);

} // namespace vorlix
