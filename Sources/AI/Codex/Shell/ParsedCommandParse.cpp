// Splitting whole command lines: shell wrappers, connectors, "cd" and simplification.
#include "AI/Codex/Shell/ParsedCommand.h"

#include "AI/Codex/Shell/ShellScript.h"
#include "AI/Model/ShellWords.h"

#include <algorithm>
#include <filesystem>

namespace vorlix {

namespace {

using Words = std::vector<std::string>;
using Results = std::vector<ParsedCommand>;

// Compares whole words, so "|" counts as a connector while "a|b" stays an ordinary word.
bool isListConnector(const std::string& word)
{
    return word == "|" || word == "&&" || word == "||" || word == ";";
}

// Tries the word as it stands, then its last path component: "bash" and "/bin/bash" both give
// "bash", while "/usr/bin/env" gives none.
std::optional<std::string> shellKind(const std::string& word)
{
    const auto named = [](const std::string& name) -> std::optional<std::string> {
        if (name == "zsh" || name == "sh" || name == "bash")
            return name;
        return std::nullopt;
    };
    if (auto kind = named(word))
        return kind;
    const std::string component = std::filesystem::path(word).filename().string();
    if (component != word)
        return named(component);
    return std::nullopt;
}

// The script of "bash -lc SCRIPT" and its kin.
std::optional<std::string> wrappedScript(const Words& arguments)
{
    // Exactly three arguments are needed. "bash -lc SCRIPT extra" is not unwrapped and goes on to
    // be classified as a plain vector.
    if (arguments.size() == 3 && (arguments[1] == "-lc" || arguments[1] == "-c") && shellKind(arguments[0]))
        return arguments[2];
    return std::nullopt;
}

// Takes the words after "cd". The last word that is not an option wins, but "--" ends the search
// and the word after it is the target. "-P src" gives "src"; no words, or "-" alone, give none.
std::optional<std::string> cdTarget(const Words& words)
{
    std::optional<std::string> target;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (word == "--")
            return i + 1 < words.size() ? std::optional(words[i + 1]) : std::nullopt;
        if (!word.empty() && word[0] == '-')
            continue;
        target = word;
    }
    return target;
}

// Drops one trailing slash before joining, so "src/" and "a.cpp" give "src/a.cpp", and "/" and
// "etc" give "/etc". The join is textual: ".." is kept as written.
std::string underDirectory(const std::string& directory, const std::string& path)
{
    std::string joined = directory;
    if (!joined.empty() && joined.back() == '/')
        joined.pop_back();
    return joined + "/" + path;
}

// Classifies each command in turn, following "cd" for the paths of later reads.
Results walkWithDirectory(const std::vector<Words>& commands)
{
    std::optional<std::string> directory;
    Results results;
    for (const Words& command : commands) {
        // A "cd" adds no result of its own. Without a target it leaves the current directory as it
        // was.
        if (!command.empty() && command[0] == "cd") {
            const auto target = cdTarget(Words(command.begin() + 1, command.end()));
            if (!target)
                continue;
            // An absolute target replaces the directory and a relative one extends it: "cd a",
            // then "cd b", gives "a/b", and a following "cd /c" gives "/c".
            if (!directory || (!target->empty() && (*target)[0] == '/') || directory->empty())
                directory = *target;
            else
                directory = underDirectory(*directory, *target);
            continue;
        }
        ParsedCommand result = classifyCommand(command);
        // Only reads get the directory in front of their path. Lists and searches keep the path
        // their command gave, and absolute read paths stay unchanged.
        if (auto* read = std::get_if<ParsedCommand::Read>(&result.value())) {
            if (directory && !directory->empty() && (read->path.empty() || read->path[0] != '/'))
                read->path = underDirectory(*directory, read->path);
        }
        results.push_back(std::move(result));
    }
    return results;
}

bool isUnknownWithCmd(const ParsedCommand& result, std::string_view cmd)
{
    const auto* unknown = result.as<ParsedCommand::Unknown>();
    return unknown && unknown->cmd == cmd;
}

// Removes at most one entry that adds nothing to the display and returns the shorter list, or none
// when no rule applies. Lists of fewer than two entries are left alone, so a sole command is not
// simplified away.
std::optional<Results> simplifyStep(const Results& results)
{
    if (results.size() < 2)
        return std::nullopt;
    const auto wordsOfUnknown = [](const ParsedCommand& result) -> std::optional<Words> {
        const auto* unknown = result.as<ParsedCommand::Unknown>();
        if (!unknown)
            return std::nullopt;
        return splitShellWords(unknown->cmd);
    };
    const auto without = [&](std::size_t index) {
        Results shorter = results;
        shorter.erase(shorter.begin() + static_cast<std::ptrdiff_t>(index));
        return shorter;
    };
    if (const auto words = wordsOfUnknown(results.front()); words && !words->empty() && words->front() == "echo")
        return without(0);
    for (std::size_t i = 0; i < results.size(); ++i) {
        if (isUnknownWithCmd(results[i], "true"))
            return without(i);
    }
    // An "nl" with nothing but options numbers the lines of its input, so "nl -ba" goes. "nl file"
    // names a file of its own and stays.
    for (std::size_t i = 0; i < results.size(); ++i) {
        const auto words = wordsOfUnknown(results[i]);
        if (words && !words->empty() && words->front() == "nl"
            && std::all_of(words->begin() + 1, words->end(), [](const std::string& w) { return !w.empty() && w[0] == '-'; }))
            return without(i);
    }
    return std::nullopt;
}

// Repeats because one removal can open the way for another: after a leading "echo" goes, a second
// "echo" may be at the front. Each step shortens the list by one, so the loop ends.
Results simplified(Results results)
{
    while (auto shorter = simplifyStep(results))
        results = std::move(*shorter);
    return results;
}

// None means that the arguments are not a shell wrapper, and the caller then treats them as a
// plain vector. A wrapper whose script cannot be split still gives a result, one unknown holding
// the script.
std::optional<Results> parseShellWrapper(const Words& arguments)
{
    const auto script = wrappedScript(arguments);
    if (!script)
        return std::nullopt;
    auto commands = splitScriptIntoCommands(*script);
    if (!commands)
        return Results { ParsedCommand::unknown(*script) };
    const Words scriptWords = splitShellWords(*script).value_or(Words { *script });

    // Counted before the helpers go, so "ls | wc -l" still counts as compound when only "ls" is
    // left.
    const std::size_t commandCount = commands->size();
    std::erase_if(*commands, [](const Words& command) { return isFormattingHelper(command); });
    if (commands->empty())
        return Results { ParsedCommand::unknown(*script) };

    // A script of nothing but "cd" commands gives no results, and that empty list is returned as
    // it is.
    Results results = walkWithDirectory(*commands);
    if (results.empty())
        return results;
    // Both removals can shorten the list, even to nothing when each entry was "true". The size
    // test therefore also guards the front() call below.
    if (results.size() >= 2) {
        std::erase_if(results, [](const ParsedCommand& r) { return isUnknownWithCmd(r, "true"); });
        results = simplified(std::move(results));
        if (results.size() != 1)
            return results;
    }

    // A lone command is shown as the whole script, requoted word by word. In a compound script the
    // one remaining result normally keeps the text its own classification gave it.
    const bool compound = commandCount >= 2 || std::any_of(scriptWords.begin(), scriptWords.end(), isListConnector);
    ParsedCommand& single = results.front();
    if (single.is<ParsedCommand::ListFiles>() || single.is<ParsedCommand::Search>()) {
        if (!compound)
            single.setCmd(shellJoin(scriptWords));
    } else if (single.is<ParsedCommand::Read>()) {
        if (!compound) {
            single.setCmd(shellJoin(scriptWords));
        } else {
            // The exception is a pipeline with "sed -n", such as "cat a.txt | sed -n 1,5p": the
            // script is shown verbatim, so the printed range stays visible.
            bool sedPrint = false;
            for (std::size_t i = 0; i + 1 < scriptWords.size(); ++i)
                sedPrint = sedPrint || (scriptWords[i] == "sed" && scriptWords[i + 1] == "-n");
            if (sedPrint && std::find(scriptWords.begin(), scriptWords.end(), "|") != scriptWords.end())
                single.setCmd(*script);
        }
    }
    return results;
}

Results classifyArguments(const Words& arguments)
{
    if (auto wrapped = parseShellWrapper(arguments))
        return std::move(*wrapped);
    Words words = arguments;
    // A leading "yes |" only answers prompts, so both words go. The size test makes sure a word
    // follows them.
    if (words.size() >= 3 && (words[0] == "yes" || words[0] == "y" || words[0] == "no" || words[0] == "n") && words[1] == "|")
        words.erase(words.begin(), words.begin() + 2);

    std::vector<Words> commands;
    if (std::any_of(words.begin(), words.end(), isListConnector)) {
        Words current;
        // Connectors next to each other or at either end leave no empty command here, whereas
        // splitScriptIntoCommands rejects such a script.
        for (auto& word : words) {
            if (isListConnector(word)) {
                if (!current.empty())
                    commands.push_back(std::move(current));
                current.clear();
            } else {
                current.push_back(std::move(word));
            }
        }
        if (!current.empty())
            commands.push_back(std::move(current));
    } else {
        commands.push_back(std::move(words));
    }
    return simplified(walkWithDirectory(commands));
}

} // namespace

std::vector<ParsedCommand> ParsedCommand::parse(const std::vector<std::string>& arguments)
{
    Results results = classifyArguments(arguments);
    // Merges equal neighbours only: "ls && ls" becomes one entry, but the same command on both
    // sides of a different one stays twice.
    results.erase(std::unique(results.begin(), results.end()), results.end());
    const bool anyUnknown = std::any_of(results.begin(), results.end(), [](const ParsedCommand& r) { return r.is<Unknown>(); });
    if (!anyUnknown)
        return results;
    // The unknown shows a wrapped script verbatim, without its shell, and a plain vector as its
    // words requoted.
    if (const auto script = wrappedScript(arguments))
        return { ParsedCommand::unknown(*script) };
    return { ParsedCommand::unknown(shellJoin(arguments)) };
}

} // namespace vorlix
