/*
 * Sorts a shell command, given as words, into reading a file, listing files, searching or unknown,
 * by its spelling alone; nothing is run and no file is looked up. classifyCommand picks a rule by
 * the first word, and the rule strips options along with their values and takes the remaining
 * words by position. Many rules first cut the arguments at a connector such as "|". Paths are
 * shortened by displayName before they are shown. isFormattingHelper shares the sed and awk
 * helpers, so that a command with a file to read is not taken for a mere filter of piped text.
 */
#include "AI/Codex/Shell/ParsedCommand.h"

#include "AI/Codex/Shell/ShellScript.h"
#include "AI/Model/ShellWords.h"

#include <algorithm>
#include <string_view>

namespace vorlix {

namespace {

using Words = std::vector<std::string>;

// These tables hold the options whose value is the next word. In `ls -I tmp docs` the entry "-I"
// makes "tmp" disappear with it and leaves "docs" as the path; without the entry "tmp" would be
// shown. Flags without a value need no entry, since words with a leading dash are dropped anyway.
const Words lsOptions { "-I", "-w", "--block-size", "--format", "--time-style", "--color", "--quoting-style" };
const Words ezaOptions { "-I", "--ignore-glob", "--color", "--sort", "--time-style", "--time" };
const Words treeOptions { "-L", "-P", "-I", "--charset", "--filelimit", "--sort" };
const Words duOptions { "-d", "--max-depth", "-B", "--block-size", "--exclude", "--time-style" };
const Words rgOptions { "-g", "--glob", "--iglob", "-t", "--type", "--type-add", "--type-not", "-m", "--max-count", "-A", "-B", "-C",
    "--context", "--max-depth" };
const Words gitLsFilesOptions { "--exclude", "--exclude-from", "--pathspec-from-file" };
const Words agOptions { "-G", "-g", "--file-search-regex", "--ignore-dir", "--ignore-file", "--path-to-ignore" };
const Words batOptions { "--theme", "--language", "--style", "--terminal-width", "--tabs", "--line-range", "--map-syntax" };
const Words lessOptions { "-p", "-P", "-x", "-y", "-z", "-j", "--pattern", "--prompt", "--tabs", "--shift", "--jump-target" };
const Words nlOptions { "-s", "-w", "-v", "-i", "-b" };
const Words sedOptions { "-e", "-f", "--expression", "--file" };
const Words awkOptions { "-F", "-v", "-f", "--field-separator", "--assign", "--file" };
const Words fdOptions { "-t", "--type", "-e", "--extension", "-E", "--exclude", "--search-path" };
const Words noOptions {};

bool isOneOf(const std::string& word, const Words& list)
{
    return std::find(list.begin(), list.end(), word) != list.end();
}
bool contains(const Words& words, std::string_view word)
{
    return std::find(words.begin(), words.end(), word) != words.end();
}
// Compares whole words, so a search pattern such as "a|b" does not end the arguments.
bool isConnector(const std::string& word)
{
    return word == "|" || word == "&&" || word == "||" || word == ";";
}

// Works on its own copy of the list. A lone "-", the usual name for standard input, is dropped as
// well.
Words withoutDashed(Words words)
{
    std::erase_if(words, [](const std::string& w) { return w.starts_with("-"); });
    return words;
}

// Turns a missing operand into "none", which lets the rules ask for a path or query without
// checking the count first.
std::optional<std::string> at(const Words& words, std::size_t index)
{
    if (index < words.size())
        return words[index];
    return std::nullopt;
}

std::optional<std::string> displayNameOf(const std::optional<std::string>& path)
{
    if (!path)
        return std::nullopt;
    return displayName(*path);
}

ParsedCommand readOf(const std::string& cmd, const std::string& file)
{
    return ParsedCommand::read(cmd, displayName(file), file);
}

// Only the first operand is shown: `ls -la docs guide` becomes a listing of "docs".
ParsedCommand listing(const std::string& cmd, const Words& arguments, const Words& options)
{
    return ParsedCommand::listFiles(cmd, displayNameOf(at(positionalOperands(arguments, options), 0)));
}

ParsedCommand rgLike(const std::string& cmd, const Words& arguments, const Words& options, bool filesMode)
{
    const Words before = argumentsBeforeConnector(arguments);
    const Words operands = withoutDashed(removingValueOptions(before, options));
    if (filesMode && contains(before, "--files"))
        return ParsedCommand::listFiles(cmd, displayNameOf(at(operands, 0)));
    return ParsedCommand::search(cmd, at(operands, 0), displayNameOf(at(operands, 1)));
}

ParsedCommand grepRule(const std::string& cmd, const Words& arguments)
{
    const Words before = argumentsBeforeConnector(arguments);
    std::optional<std::string> pattern;
    Words operands;
    bool afterDoubleDash = false;
    for (std::size_t i = 0; i < before.size(); ++i) {
        const std::string& word = before[i];
        // After "--" a word with a leading dash is an operand, so `grep -- -x notes.txt` searches
        // for "-x".
        if (afterDoubleDash) {
            operands.push_back(word);
        } else if (word == "--") {
            afterDoubleDash = true;
        } else if (word == "-e" || word == "--regexp" || word == "-f" || word == "--file") {
            // The first pattern is the one shown. The value of a later "-e" is still stepped over,
            // or it would be taken for a path.
            if (i + 1 < before.size() && !pattern)
                pattern = before[i + 1];
            ++i;
        } else if (isOneOf(word, { "-m", "--max-count", "-C", "--context", "-A", "--after-context", "-B", "--before-context" })) {
            ++i;
        } else if (!word.starts_with("-")) {
            operands.push_back(word);
        }
    }
    if (pattern)
        return ParsedCommand::search(cmd, pattern, displayNameOf(at(operands, 0)));
    return ParsedCommand::search(cmd, at(operands, 0), displayNameOf(at(operands, 1)));
}

// The subcommand has to be the very first argument; with a global option in front, as in `git -C
// repo grep x`, the result is unknown.
ParsedCommand gitRule(const std::string& cmd, const Words& arguments)
{
    if (arguments.empty())
        return ParsedCommand::unknown(cmd);
    const Words rest(arguments.begin() + 1, arguments.end());
    if (arguments[0] == "grep")
        return grepRule(cmd, rest);
    if (arguments[0] == "ls-files")
        return listing(cmd, rest, gitLsFilesOptions);
    return ParsedCommand::unknown(cmd);
}

ParsedCommand fdRule(const std::string& cmd, const Words& arguments)
{
    const Words operands = withoutDashed(removingValueOptions(argumentsBeforeConnector(arguments), fdOptions));
    if (operands.empty())
        return ParsedCommand::listFiles(cmd);
    // A single operand can be a pattern or a folder, and its spelling decides: `fd ./docs` lists
    // "docs", `fd main` searches for "main".
    if (operands.size() == 1) {
        if (looksLikePath(operands[0]))
            return ParsedCommand::listFiles(cmd, displayName(operands[0]));
        return ParsedCommand::search(cmd, operands[0]);
    }
    return ParsedCommand::search(cmd, operands[0], displayName(operands[1]));
}

ParsedCommand findRule(const std::string& cmd, const Words& arguments)
{
    const Words before = argumentsBeforeConnector(arguments);
    if (before.empty())
        return ParsedCommand::listFiles(cmd);
    std::optional<std::string> path;
    // The first word that is neither dashed nor one of find's operators is taken as the starting
    // folder.
    for (const auto& word : before) {
        if (!word.starts_with("-") && word != "!" && word != "(" && word != ")") {
            path = displayName(word);
            break;
        }
    }
    std::optional<std::string> query;
    // The first name or path test supplies the query: `find . -name "*.cpp"` is a search for
    // "*.cpp" in ".". When the test is the last word there is no query, and the command counts as
    // a listing.
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (isOneOf(before[i], { "-name", "-iname", "-path", "-regex" })) {
            query = at(before, i + 1);
            break;
        }
    }
    if (query)
        return ParsedCommand::search(cmd, query, path);
    return ParsedCommand::listFiles(cmd, path);
}

// Needs exactly one operand, since a read names a single file; `cat a.txt b.txt` and a bare `cat`
// are both unknown.
ParsedCommand singleFile(const std::string& cmd, const Words& arguments, const Words& options)
{
    const Words operands = positionalOperands(arguments, options);
    if (operands.size() == 1)
        return readOf(cmd, operands[0]);
    return ParsedCommand::unknown(cmd);
}

// head and tail: `allowPlus` lets a count carry one leading "+".
bool isCount(std::string_view count, bool allowPlus)
{
    if (allowPlus && count.starts_with("+"))
        count.remove_prefix(1);
    return !count.empty() && isDecimalDigits(count);
}

// Takes the forms `head -n 20 log.txt`, `head -n20 log.txt` and `head log.txt`. Anything else,
// such as `head -c 20 log.txt` or a count without a file, ends as unknown.
ParsedCommand headTailRule(const std::string& cmd, const Words& arguments, bool allowPlus)
{
    const bool pairForm = !arguments.empty() && arguments[0] == "-n" && arguments.size() > 1 && isCount(arguments[1], allowPlus);
    const bool joinedForm
        = !arguments.empty() && arguments[0].starts_with("-n") && isCount(std::string_view(arguments[0]).substr(2), allowPlus);
    if (pairForm || joinedForm) {
        // In the pair form the count is a word without a dash and would be taken for the file, so
        // the scan starts after it. The joined "-n20" is passed over by its dash.
        const std::size_t skip = pairForm ? 2 : 0;
        for (std::size_t i = skip; i < arguments.size(); ++i) {
            if (!arguments[i].starts_with("-"))
                return readOf(cmd, arguments[i]);
        }
    }
    if (arguments.size() == 1 && !arguments[0].starts_with("-"))
        return readOf(cmd, arguments[0]);
    return ParsedCommand::unknown(cmd);
}

// The first operand is the program text unless "-f" supplies it: `awk -F , '{print $1}' data.csv`
// leaves the program and "data.csv", so index 1 is the file. With `awk -f prog.awk data.csv` the
// option takes its value away and the file is at index 0. No result means awk has only piped
// input.
std::optional<std::string> awkDataFile(const Words& arguments)
{
    const Words before = argumentsBeforeConnector(arguments);
    const bool programFile = contains(before, "-f") || contains(before, "--file");
    const Words operands = withoutDashed(removingValueOptions(before, awkOptions));
    return at(operands, programFile ? 0 : 1);
}

// Gives a file only for a sed that prints a range of lines, which takes both "-n" and a script
// like "10,20p". Other scripts do not count as reading a file.
std::optional<std::string> sedFile(const Words& arguments)
{
    const Words before = argumentsBeforeConnector(arguments);
    if (!contains(before, "-n"))
        return std::nullopt;
    bool hasRange = false;
    for (std::size_t i = 0; i < before.size(); ++i) {
        const std::string& word = before[i];
        if (word == "-e" || word == "--expression") {
            if (i + 1 < before.size() && isSedPrintRange(before[i + 1]))
                hasRange = true;
            ++i;
        } else if (word == "-f" || word == "--file") {
            ++i;
        }
    }
    // Without a range behind "-e", the script may stand as a plain word, as in `sed -n 10,20p
    // notes.txt`.
    if (!hasRange) {
        hasRange
            = std::any_of(before.begin(), before.end(), [](const std::string& w) { return !w.starts_with("-") && isSedPrintRange(w); });
    }
    if (!hasRange)
        return std::nullopt;
    const Words operands = withoutDashed(removingValueOptions(before, sedOptions));
    if (operands.empty())
        return std::nullopt;
    // An "-e" script has been removed with its option, which puts the file first. A plain script
    // is still in front, and the file follows it; if none does, the result is empty.
    if (!isSedPrintRange(operands[0]))
        return operands[0];
    return at(operands, 1);
}

// The dot in the prefixes admits "python3.12" but not "python3x".
bool isPythonProgram(const std::string& program)
{
    return program == "python" || program == "python2" || program == "python3" || program.starts_with("python2.")
        || program.starts_with("python3.");
}

// Searches the text of the first "-c" script for calls that walk folders; the script is not
// parsed, so a marker inside a string or comment counts too. The listing carries no path.
ParsedCommand pythonRule(const std::string& cmd, const Words& arguments)
{
    const Words before = argumentsBeforeConnector(arguments);
    for (std::size_t i = 0; i + 1 < before.size(); ++i) {
        if (before[i] != "-c")
            continue;
        const std::string& script = before[i + 1];
        for (const char* marker : { "os.walk", "os.listdir", "os.scandir", "glob.glob", "glob.iglob", "pathlib.Path", ".rglob(" }) {
            if (script.find(marker) != std::string::npos)
                return ParsedCommand::listFiles(cmd);
        }
        break;
    }
    return ParsedCommand::unknown(cmd);
}

// The command that xargs runs, when there is one.
std::optional<Words> xargsCommand(const Words& words)
{
    if (words.size() < 2 || words[0] != "xargs")
        return std::nullopt;
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string& word = words[i];
        std::size_t start = words.size();
        if (word == "--")
            start = i + 1;
        else if (!word.starts_with("-"))
            start = i;
        else if (isOneOf(word, { "-E", "-e", "-I", "-L", "-n", "-P", "-s" }))
            ++i;
        if (start < words.size())
            return Words(words.begin() + static_cast<std::ptrdiff_t>(start), words.end());
        if (word == "--")
            return std::nullopt;
    }
    return std::nullopt;
}

bool modifiesFiles(const Words& command)
{
    if (command.empty())
        return false;
    const std::string& program = command[0];
    const auto later = [&](auto test) { return std::any_of(command.begin() + 1, command.end(), test); };
    // Prefix tests, because in-place editing may carry a backup ending in the same word, as in
    // "-i.bak".
    if (program == "perl" || program == "ruby")
        return later([](const std::string& w) { return w.starts_with("-i") || w.starts_with("-pi"); });
    if (program == "sed")
        return later([](const std::string& w) { return w.starts_with("-i") || w.starts_with("-pi") || w == "--in-place"; });
    if (program == "rg")
        return later([](const std::string& w) { return w == "--replace"; });
    return false;
}

// `words` includes the program name, so the sizes count it. `head`, `head -20` and `head -n 20`
// merely shorten piped text; `head notes.txt` reads a file and gives false. `tail -n +5` passes
// only with `allowPlus`.
bool isHeadTailCountHelper(const Words& words, bool allowPlus)
{
    if (words.size() == 1)
        return true;
    if (words.size() == 2)
        return words[1].starts_with("-");
    if (words.size() == 3 && (words[1] == "-n" || words[1] == "-c")) {
        const std::string_view count = words[2];
        if (isDecimalDigits(count))
            return true;
        return allowPlus && count.starts_with("+") && count.size() > 1 && isDecimalDigits(count.substr(1));
    }
    return false;
}

} // namespace

const std::string& ParsedCommand::cmd() const
{
    // The spelled-out return type matters: a deduced one would return a copy, and the reference
    // handed to the caller would dangle. It also requires a `cmd` in each alternative of the
    // variant.
    return std::visit([](const auto& value) -> const std::string& { return value.cmd; }, m_value);
}

void ParsedCommand::setCmd(std::string cmd)
{
    std::visit([&](auto& value) { value.cmd = std::move(cmd); }, m_value);
}

// Picks the last piece that says something: "web/src/" gives "web", because "src" and the build
// folder names are passed over. If no piece qualifies, the path comes back whole without its
// closing slash, so "src" stays "src" and "/" becomes empty.
std::string displayName(const std::string& path)
{
    std::string_view rest = path;
    if (!rest.empty() && rest.back() == '/')
        rest.remove_suffix(1);
    const std::string_view whole = rest;
    // Walk the pieces between slashes from the last one back, empty pieces included.
    while (true) {
        const std::size_t slash = rest.rfind('/');
        const std::string_view piece = slash == std::string_view::npos ? rest : rest.substr(slash + 1);
        if (!piece.empty() && piece != "build" && piece != "dist" && piece != "node_modules" && piece != "src")
            return std::string(piece);
        if (slash == std::string_view::npos)
            return std::string(whole);
        // Cuts off the piece just rejected together with its slash; the text shrinks on each pass,
        // so the loop ends.
        rest = rest.substr(0, slash);
    }
}

bool looksLikePath(const std::string& word)
{
    return word == "." || word == ".." || word.starts_with("./") || word.starts_with("../") || word.find('/') != std::string::npos
        || word.find('\\') != std::string::npos;
}

// Accepts "10p" and "10,20p". Rejects "p", "10,p", "1,2,3p" and "$p", as each side must be a plain
// number and one comma is the limit.
bool isSedPrintRange(const std::string& word)
{
    if (word.empty() || word.back() != 'p')
        return false;
    const std::string_view range(word.data(), word.size() - 1);
    const std::size_t comma = range.find(',');
    if (comma != std::string_view::npos && range.find(',', comma + 1) != std::string_view::npos)
        return false;
    const auto isNumber = [](std::string_view piece) { return !piece.empty() && isDecimalDigits(piece); };
    if (comma == std::string_view::npos)
        return isNumber(range);
    return isNumber(range.substr(0, comma)) && isNumber(range.substr(comma + 1));
}

std::vector<std::string> argumentsBeforeConnector(const std::vector<std::string>& arguments)
{
    const auto connector = std::find_if(arguments.begin(), arguments.end(), isConnector);
    return Words(arguments.begin(), connector);
}

// Returns the operands alone, dropping flags, and keeps the words after "--" even when they start
// with a dash.
std::vector<std::string> positionalOperands(const std::vector<std::string>& arguments, const std::vector<std::string>& valueOptions)
{
    Words operands;
    bool afterDoubleDash = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& word = arguments[i];
        if (afterDoubleDash) {
            operands.push_back(word);
        } else if (word == "--") {
            afterDoubleDash = true;
        } else if (word.starts_with("--") && word.find('=') != std::string::npos) {
            // An option joined to its value, like "--color=auto", is one word, so the next word
            // must stay. The options from the table take two.
            continue;
        } else if (isOneOf(word, valueOptions)) {
            ++i;
        } else if (!word.starts_with("-")) {
            operands.push_back(word);
        }
    }
    return operands;
}

std::vector<std::string> removingValueOptions(const std::vector<std::string>& arguments, const std::vector<std::string>& valueOptions)
{
    Words kept;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& word = arguments[i];
        if (word == "--") {
            kept.insert(kept.end(), arguments.begin() + static_cast<std::ptrdiff_t>(i) + 1, arguments.end());
            break;
        }
        if (word.starts_with("--") && word.find('=') != std::string::npos)
            continue;
        if (isOneOf(word, valueOptions)) {
            ++i;
            continue;
        }
        kept.push_back(word);
    }
    return kept;
}

// Each result carries the whole command joined back into one string, the unknown ones too. The
// program is matched by its exact spelling, so "/bin/ls" is unknown.
ParsedCommand classifyCommand(const std::vector<std::string>& words)
{
    if (words.empty())
        return ParsedCommand::unknown("");
    const std::string cmd = shellJoin(words);
    const std::string& program = words[0];
    const Words arguments(words.begin() + 1, words.end());

    if (program == "ls")
        return listing(cmd, arguments, lsOptions);
    if (program == "eza" || program == "exa")
        return listing(cmd, arguments, ezaOptions);
    if (program == "tree")
        return listing(cmd, arguments, treeOptions);
    if (program == "du")
        return listing(cmd, arguments, duOptions);
    if (program == "rg" || program == "rga" || program == "ripgrep-all")
        return rgLike(cmd, arguments, rgOptions, true);
    if (program == "git")
        return gitRule(cmd, arguments);
    if (program == "fd")
        return fdRule(cmd, arguments);
    if (program == "find")
        return findRule(cmd, arguments);
    if (program == "grep" || program == "egrep" || program == "fgrep")
        return grepRule(cmd, arguments);
    if (program == "ag" || program == "ack" || program == "pt")
        return rgLike(cmd, arguments, agOptions, false);
    if (program == "cat" || program == "more")
        return singleFile(cmd, arguments, noOptions);
    if (program == "bat" || program == "batcat")
        return singleFile(cmd, arguments, batOptions);
    if (program == "less")
        return singleFile(cmd, arguments, lessOptions);
    if (program == "head")
        return headTailRule(cmd, arguments, false);
    if (program == "tail")
        return headTailRule(cmd, arguments, true);
    if (program == "awk") {
        if (const auto file = awkDataFile(arguments))
            return readOf(cmd, *file);
        return ParsedCommand::unknown(cmd);
    }
    if (program == "nl") {
        // Takes the first operand even when several files are given, where singleFile would answer
        // unknown. In `nl -b a notes.txt` the "a" goes with its option.
        const Words operands = withoutDashed(removingValueOptions(arguments, nlOptions));
        if (!operands.empty())
            return readOf(cmd, operands[0]);
        return ParsedCommand::unknown(cmd);
    }
    if (program == "sed") {
        if (const auto file = sedFile(arguments))
            return readOf(cmd, *file);
        return ParsedCommand::unknown(cmd);
    }
    if (isPythonProgram(program))
        return pythonRule(cmd, arguments);
    return ParsedCommand::unknown(cmd);
}

// True for commands that shape text piped to them and can be left out when a pipeline is summed up
// by what it reads.
bool isFormattingHelper(const std::vector<std::string>& words)
{
    if (words.empty())
        return false;
    const std::string& program = words[0];
    const Words rest(words.begin() + 1, words.end());
    if (isOneOf(program, { "wc", "tr", "cut", "sort", "uniq", "tee", "column", "yes", "printf" }))
        return true;
    if (program == "xargs") {
        const auto command = xargsCommand(words);
        // xargs is judged by the command it runs: `xargs sed -i s/a/b/` changes files and is no
        // helper, while a bare `xargs` is.
        return !command || !modifiesFiles(*command);
    }
    // Once awk has a data file it is a read, as in classifyCommand, and no longer a filter.
    if (program == "awk")
        return !awkDataFile(rest);
    if (program == "sed")
        return !sedFile(rest);
    if (program == "head")
        return isHeadTailCountHelper(words, false);
    if (program == "tail")
        return isHeadTailCountHelper(words, true);
    return false;
}

} // namespace vorlix
