#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlix {

// The words of a command line under a POSIX shell's quoting rules, for showing what an agent
// ran. Quotes, backslashes and comments are honoured; nothing is expanded or split at
// operators, so "$", backquotes, "|", "&" and ";" stay ordinary characters. Works on
// user-perceived characters: a quote carrying a combining mark is not a quote. Unbalanced
// quoting (an open quote, a trailing backslash outside double quotes) gives none.
std::optional<std::vector<std::string>> splitShellWords(std::string_view commandLine);

// True when every character is one of the ASCII digits 0 to 9 (and for the empty string).
bool isDecimalDigits(std::string_view text);

// Classification helpers read a character as whitespace or a line end by its first scalar,
// so "\r\n" is both.
bool isShellWhitespace(std::string_view character);
bool isShellNewline(std::string_view character);

// Inside double quotes a backslash before one of these stands for that character alone.
bool isDoubleQuoteEscapable(std::string_view character);

} // namespace vorlix
