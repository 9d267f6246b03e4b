#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vorlix {

// One line of plain text from a text that someone else wrote and that is shown as a name or a
// title (a commit's subject, an app's name, a conversation's name): its first line that shows
// anything, with terminal escapes, other control characters and bidirectional controls taken
// out and tabs made spaces, trimmed of whitespace and invisible characters at both ends
// (trimmedOfInvisibles), then cut on a character boundary to at most `characters` characters
// and `bytes` bytes and trimmed again. Empty when nothing visible is left.
std::string visibleLine(std::string_view text, std::size_t characters, std::size_t bytes);

} // namespace vorlix
