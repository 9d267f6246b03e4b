#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vorlix::gittext {

// Line breaks as git's output is read here: line feed, vertical tab, form feed, carriage
// return, U+0085, U+2028 and U+2029. Matched on the UTF-8 bytes, so text that is not valid
// UTF-8 (a file name, say) passes through unchanged.
std::size_t lineBreakLength(std::string_view text, std::size_t position);

// The text without line breaks at either end (white space stays).
std::string trimmingLineBreaks(std::string_view text);

// The pieces between line breaks ("\r\n" counts as one), empty pieces dropped.
std::vector<std::string> splitAtLineBreaks(std::string_view text);

} // namespace vorlix::gittext
