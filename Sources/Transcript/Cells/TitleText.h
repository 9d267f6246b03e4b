#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Pieces of the status lines' titles. What an agent wrote (a pattern, a query, an address, a
// server's name) goes into a title through `visibleText`, so a title stays one line of plain
// text whose characters are all on show.
namespace vorlix {

// The count in the user's locale, with its grouping separators (1,234 in English).
std::string formattedCount(std::int64_t count);
// The names joined by the locale's list form: "a", "a and b", "a, b and c" in English.
std::string joinedList(const std::vector<std::string>& names);
// The text with every control character and every bidirectional control written as a visible
// escape: "\n", "\t" and "\r" for those three, "\u{202E}" and the like for the rest. Anything
// else is unchanged.
std::string visibleText(std::string_view text);
// `text` (made visible) between straight double quotation marks.
std::string straightQuoted(std::string_view text);

} // namespace vorlix
