#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vorlix {

// How one shell command that an agent ran is shown: as reading one file, listing files,
// searching, or as the opaque command line. Only for display: nothing here runs, expands or
// opens what it reads.
class ParsedCommand {
public:
    struct Read {
        std::string cmd;
        std::string name;
        std::string path;
        bool operator==(const Read&) const = default;
    };
    struct ListFiles {
        std::string cmd;
        std::optional<std::string> path;
        bool operator==(const ListFiles&) const = default;
    };
    struct Search {
        std::string cmd;
        std::optional<std::string> query;
        std::optional<std::string> path;
        bool operator==(const Search&) const = default;
    };
    struct Unknown {
        std::string cmd;
        bool operator==(const Unknown&) const = default;
    };
    using Value = std::variant<Read, ListFiles, Search, Unknown>;

    ParsedCommand(Read value) : m_value(std::move(value)) { }
    ParsedCommand(ListFiles value) : m_value(std::move(value)) { }
    ParsedCommand(Search value) : m_value(std::move(value)) { }
    ParsedCommand(Unknown value) : m_value(std::move(value)) { }

    static ParsedCommand read(std::string cmd, std::string name, std::string path)
    {
        return Read { std::move(cmd), std::move(name), std::move(path) };
    }
    static ParsedCommand listFiles(std::string cmd, std::optional<std::string> path = std::nullopt)
    {
        return ListFiles { std::move(cmd), std::move(path) };
    }
    static ParsedCommand search(
        std::string cmd, std::optional<std::string> query = std::nullopt, std::optional<std::string> path = std::nullopt)
    {
        return Search { std::move(cmd), std::move(query), std::move(path) };
    }
    static ParsedCommand unknown(std::string cmd) { return Unknown { std::move(cmd) }; }

    const Value& value() const { return m_value; }
    Value& value() { return m_value; }
    const std::string& cmd() const;
    void setCmd(std::string cmd);

    template<typename Case>
    const Case* as() const
    {
        return std::get_if<Case>(&m_value);
    }
    template<typename Case>
    bool is() const
    {
        return std::holds_alternative<Case>(m_value);
    }

    bool operator==(const ParsedCommand&) const = default;

    // The commands of an argument vector: a shell wrapper ("bash -lc SCRIPT") is unwrapped and
    // its script split, connector words split a plain vector, "cd" is followed, and anything
    // left unclassified turns the whole line into one unknown.
    static std::vector<ParsedCommand> parse(const std::vector<std::string>& arguments);

private:
    Value m_value;
};

// One simple command, its first word being the program.
ParsedCommand classifyCommand(const std::vector<std::string>& words);

// Whether a pipeline stage only reshapes the output of the stage before it (wc, sort, head -n,
// xargs that does not edit files …).
bool isFormattingHelper(const std::vector<std::string>& words);

// The shown name of a path: its last component that is not a build or source folder name.
std::string displayName(const std::string& path);

bool looksLikePath(const std::string& word);
bool isSedPrintRange(const std::string& word);

std::vector<std::string> argumentsBeforeConnector(const std::vector<std::string>& arguments);
std::vector<std::string> positionalOperands(const std::vector<std::string>& arguments, const std::vector<std::string>& valueOptions);
std::vector<std::string> removingValueOptions(const std::vector<std::string>& arguments, const std::vector<std::string>& valueOptions);

} // namespace vorlix
