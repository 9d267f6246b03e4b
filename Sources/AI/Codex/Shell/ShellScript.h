#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vorlix {

// One unit of a shell script as the command classifier reads it.
struct ShellToken {
    // A run of quoted and unquoted text; the word is its pieces joined.
    struct Word {
        std::vector<std::string> pieces;
        bool operator==(const Word&) const = default;
    };
    // "&&", "||", "|" or ";".
    struct Operator {
        std::string text;
        bool operator==(const Operator&) const = default;
    };
    // Syntax the classifier does not follow: expansion, redirection, subshells, jobs.
    struct Unsupported {
        bool operator==(const Unsupported&) const = default;
    };

    std::variant<Word, Operator, Unsupported> value;
    bool operator==(const ShellToken&) const = default;
};

// The display form of one word: unchanged when it holds only safe ASCII, else quoted so a
// shell would read it back as the same word.
std::string shellQuote(std::string_view word);

// Each word's shellQuote, joined with single spaces.
std::string shellJoin(const std::vector<std::string>& words);

// The simple commands of a script, split at "&&", "||", "|" and ";", or none when the script
// uses anything beyond words, quotes and escapes, starts a command with an assignment, or has
// an empty command.
std::optional<std::vector<std::vector<std::string>>> splitScriptIntoCommands(std::string_view script);

// Whether a word, given as its pieces, assigns an environment variable ("NAME=value").
bool isEnvironmentAssignment(const std::vector<std::string>& pieces);

} // namespace vorlix
