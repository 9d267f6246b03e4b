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

// The fields of output written with -z.
std::vector<std::string_view> nulSeparated(std::string_view output);

// The paths of "diff --name-only" output, one a line, trimmed, empty lines dropped.
std::vector<std::string> nameOnlyPaths(std::string_view output);

// The submodules of "ls-files --stage -z" output ("<mode> <object> <stage>\t<path>\0" each):
// the paths of its gitlinks (mode 160000) in output order, a conflicted one, listed once per
// stage, once.
std::vector<std::string> gitlinkPaths(std::string_view output);

// The submodule names of "config -z --name-only" output of "submodule.<name>.<key>" keys, in
// output order; a name may itself hold dots, and other keys are passed over.
std::vector<std::string> submoduleNames(std::string_view output);

} // namespace vorlix::gittext
