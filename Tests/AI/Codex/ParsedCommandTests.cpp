/*
 * Checks how a command is reduced to a read, a file listing, a search or an unknown command. The
 * tables cover three levels: the words of a single command, the small helpers for paths, options
 * and pipes, and whole argument lists with shell wrappers, connectors and directory changes. Most
 * single-command rows are written as plain lines that words() splits, while whole argument lists
 * are given word by word. When a comparison fails, googletest prints the values through PrintTo,
 * which relies on describe().
 */
#include "AI/Codex/Shell/ParsedCommand.h"
#include "AI/Codex/Shell/ShellScript.h"

#include <gtest/gtest.h>

#include <sstream>

namespace vorlix {

// googletest finds this overload by argument-dependent lookup, which does not search the unnamed
// namespace below. It therefore has to be declared in vorlix itself.
void PrintTo(const ParsedCommand& command, std::ostream* out);

namespace {

using Words = std::vector<std::string>;
using P = ParsedCommand;
using std::nullopt;

// Splits at whitespace only and gives quotes no meaning, so a table line can't hold a word with a
// space in it. "rg -g *.swift" yields the bare word *.swift, just as a shell would pass it on
// after removing quotes. An empty line gives an empty list.
Words words(const std::string& line)
{
    Words result;
    std::istringstream stream(line);
    for (std::string word; stream >> word;)
        result.push_back(word);
    return result;
}

std::string describe(const ParsedCommand& command)
{
    // Puts quotes around a present value, so an empty string prints as "" and can't be confused
    // with a missing one, printed as none.
    const auto opt = [](const std::optional<std::string>& v) { return v ? "\"" + *v + "\"" : std::string("none"); };
    return std::visit(
        [&](const auto& c) -> std::string {
            using T = std::decay_t<decltype(c)>;
            // The branches have to be if constexpr: the lambda is instantiated for each
            // alternative, and an ordinary if would demand name, path and query from types that
            // lack them. The last branch takes whatever is left, so a further alternative with a
            // cmd member would print as unknown until it gets its own branch.
            if constexpr (std::is_same_v<T, P::Read>)
                return "read(" + c.cmd + ", " + c.name + ", " + c.path + ")";
            else if constexpr (std::is_same_v<T, P::ListFiles>)
                return "listFiles(" + c.cmd + ", " + opt(c.path) + ")";
            else if constexpr (std::is_same_v<T, P::Search>)
                return "search(" + c.cmd + ", " + opt(c.query) + ", " + opt(c.path) + ")";
            else
                return "unknown(" + c.cmd + ")";
        },
        command.value());
}

// Program names are matched exactly, so "Cat a" and "/usr/bin/cat a" stay unknown. A read needs
// one clear file: "cat" has none and "cat a.txt b.txt" has two, and both are unknown.
TEST(ClassifyCommand, EveryProgramRule)
{
    struct Case {
        std::string line;
        // The command text is the word list joined again with shell quoting, which is why *.swift
        // comes back as '*.swift' and --color=auto gains quotes. A read carries a short name and
        // the full path, while listings and searches carry only the short form: Sources/App
        // becomes App.
        ParsedCommand expected;
    };
    // Options that take a value must consume it, or the value would be mistaken for an operand: in
    // "less -p foo log.txt" only log.txt is the file. Line counts differ by program, since tail
    // accepts +5 and head does not. sed counts as a read only with -n, a print range such as 1,40p
    // and a file. Words from a connector on are ignored for the operands but stay in the command
    // text, as "rg foo | head" shows.
    const Case cases[] = {
        { "echo hi", P::unknown("echo hi") },
        { "cat -n a.txt", P::read("cat -n a.txt", "a.txt", "a.txt") },
        { "cat a.txt b.txt", P::unknown("cat a.txt b.txt") },
        { "cat", P::unknown("cat") },
        { "cat -", P::unknown("cat -") },
        { "more Sources/App/main.swift", P::read("more Sources/App/main.swift", "main.swift", "Sources/App/main.swift") },
        { "bat --theme Dracula x.c", P::read("bat --theme Dracula x.c", "x.c", "x.c") },
        { "less -p foo log.txt", P::read("less -p foo log.txt", "log.txt", "log.txt") },
        { "ls -la app/src/", P::listFiles("ls -la app/src/", "app") },
        { "ls -I node_modules", P::listFiles("ls -I node_modules") },
        { "ls", P::listFiles("ls") },
        { "ls --color=auto -- -dir", P::listFiles("ls '--color=auto' -- -dir", "-dir") },
        { "tree -L 2 Sources", P::listFiles("tree -L 2 Sources", "Sources") },
        { "du -d 1 build/", P::listFiles("du -d 1 build/", "build") },
        { "eza --sort name lib", P::listFiles("eza --sort name lib", "lib") },
        { "rg --files Sources", P::listFiles("rg --files Sources", "Sources") },
        { "rg -g *.swift Widget Sources/App", P::search("rg -g '*.swift' Widget Sources/App", "Widget", "App") },
        { "rg", P::search("rg") },
        { "rg foo | head", P::search("rg foo '|' head", "foo") },
        { "ag -G swift needle dir", P::search("ag -G swift needle dir", "needle", "dir") },
        { "ag --files x", P::search("ag --files x", "x") },
        { "grep -rn -e foo -e bar src/lib", P::search("grep -rn -e foo -e bar src/lib", "foo", "lib") },
        { "grep -C 3 needle", P::search("grep -C 3 needle", "needle") },
        { "grep -f patterns.txt a.c", P::search("grep -f patterns.txt a.c", "patterns.txt", "a.c") },
        { "grep -- -x file", P::search("grep -- -x file", "-x", "file") },
        { "egrep", P::search("egrep") },
        { "git grep x", P::search("git grep x", "x") },
        { "git ls-files", P::listFiles("git ls-files") },
        { "git ls-files --exclude *.o src/App", P::listFiles("git ls-files --exclude '*.o' src/App", "App") },
        { "git status", P::unknown("git status") },
        { "git", P::unknown("git") },
        { "fd main", P::search("fd main", "main") },
        { "fd ./Sources", P::listFiles("fd ./Sources", "Sources") },
        { "fd", P::listFiles("fd") },
        { "fd -e swift View Sources", P::search("fd -e swift View Sources", "View", "Sources") },
        { "find . -name *.swift", P::search("find . -name '*.swift'", "*.swift", ".") },
        { "find Sources -type f", P::listFiles("find Sources -type f", "Sources") },
        { "find -name x.txt", P::search("find -name x.txt", "x.txt", "x.txt") },
        { "find", P::listFiles("find") },
        { "find . -name", P::listFiles("find . -name", ".") },
        { "head file.txt", P::read("head file.txt", "file.txt", "file.txt") },
        { "head -n 20 file.txt", P::read("head -n 20 file.txt", "file.txt", "file.txt") },
        { "head -n20 file.txt", P::read("head -n20 file.txt", "file.txt", "file.txt") },
        { "head -20 file.txt", P::unknown("head -20 file.txt") },
        { "head -c 100 file.txt", P::unknown("head -c 100 file.txt") },
        { "head -n 5", P::unknown("head -n 5") },
        { "head -n +5 f", P::unknown("head -n +5 f") },
        { "tail -n +5 log.txt", P::read("tail -n +5 log.txt", "log.txt", "log.txt") },
        { "tail -n+5 log.txt", P::read("tail -n+5 log.txt", "log.txt", "log.txt") },
        { "tail -f log.txt", P::unknown("tail -f log.txt") },
        { "awk {print} data.csv", P::read("awk '{print}' data.csv", "data.csv", "data.csv") },
        { "awk -f prog.awk data.csv", P::read("awk -f prog.awk data.csv", "data.csv", "data.csv") },
        { "awk {print}", P::unknown("awk '{print}'") },
        { "nl -ba src/a.c", P::read("nl -ba src/a.c", "a.c", "src/a.c") },
        { "nl -s : x", P::read("nl -s : x", "x", "x") },
        { "nl", P::unknown("nl") },
        { "sed -n 1,40p notes.txt", P::read("sed -n '1,40p' notes.txt", "notes.txt", "notes.txt") },
        { "sed -n -e 5p notes.txt", P::read("sed -n -e 5p notes.txt", "notes.txt", "notes.txt") },
        { "sed 1,40p notes.txt", P::unknown("sed '1,40p' notes.txt") },
        { "sed -n 1,40p", P::unknown("sed -n '1,40p'") },
        { "sed -n s/a/b/p f", P::unknown("sed -n s/a/b/p f") },
        { "python3.12 -c print(os.listdir())", P::listFiles("python3.12 -c 'print(os.listdir())'") },
        { "python -c pathlib.Path().glob(x)", P::listFiles("python -c 'pathlib.Path().glob(x)'") },
        { "python3 script.py", P::unknown("python3 script.py") },
        { "python3 -c print(1)", P::unknown("python3 -c 'print(1)'") },
        { "/usr/bin/cat a", P::unknown("/usr/bin/cat a") },
        { "Cat a", P::unknown("Cat a") },
    };
    for (const auto& c : cases)
        EXPECT_EQ(classifyCommand(words(c.line)), c.expected) << c.line;
    // With no words there is no program name to look at, and the result is an unknown command with
    // empty text.
    EXPECT_EQ(classifyCommand({}), P::unknown(""));
}

TEST(ClassifyCommand, FormattingHelpers)
{
    // For head, sed and awk the answer depends on whether they work on piped input: "head -n 20"
    // is a helper, "head file.txt" is not. xargs is judged by the command it runs, found after
    // skipping its own options and their values, so "xargs -n 1 echo" passes while in-place edits
    // by sed or perl and rg with --replace do not.
    const std::pair<std::string, bool> cases[] = {
        { "wc -l", true },
        { "sort -u", true },
        { "printf x", true },
        { "tee out", true },
        { "head", true },
        { "head -n 20", true },
        { "head -5", true },
        { "head file.txt", false },
        { "head -n x", false },
        { "head -c 10 f", false },
        { "tail -c +10", true },
        { "tail -n +", false },
        { "head -n +10", false },
        { "xargs sed -i s/a/b/", false },
        { "xargs -n 1 echo", true },
        { "xargs", true },
        { "xargs -I {} perl -pi -e s/a/b/ {}", false },
        { "xargs rg --replace x y", false },
        { "xargs -- sed --in-place s/a/b/", false },
        { "xargs -n", true },
        { "xargs --", true },
        { "sed s/a/b/", true },
        { "sed -n 1p f.txt", false },
        { "awk {print}", true },
        { "awk {print} f", false },
        { "grep x", false },
        { "cat", false },
    };
    for (const auto& [line, helper] : cases)
        EXPECT_EQ(isFormattingHelper(words(line)), helper) << line;
    EXPECT_FALSE(isFormattingHelper({}));
}

TEST(ClassifyCommand, PathHelpers)
{
    // The name is the last path component that is not a generic folder such as src, build, dist or
    // node_modules. "node_modules/x/src" skips src and gives x. When nothing but generic folders
    // remain, the whole path is kept without its final slash, as "build/dist/" shows. Empty
    // components are passed over, so "a//b" gives b.
    const std::pair<std::string, std::string> names[] = {
        { "Sources/App/main.swift", "main.swift" },
        { "app/src/", "app" },
        { "src", "src" },
        { "build/dist/", "build/dist" },
        { "a//b", "b" },
        { "/", "" },
        { "node_modules/x/src", "x" },
        { "", "" },
        { "a/", "a" },
    };
    for (const auto& [path, name] : names)
        EXPECT_EQ(displayName(path), name) << path;

    // A slash or backslash anywhere is enough, and "." and ".." count by themselves. A leading dot
    // alone is not: ".x" and "..." are plain words.
    for (const char* yes : { ".", "..", "./x", "../x", "a/b", "a\\b" })
        EXPECT_TRUE(looksLikePath(yes)) << yes;
    for (const char* no : { "x", ".x", "...", "" })
        EXPECT_FALSE(looksLikePath(no)) << no;

    for (const char* yes : { "5p", "10,20p" })
        EXPECT_TRUE(isSedPrintRange(yes)) << yes;
    // Both ends of a range need digits, and the p must follow. The last row holds a full-width
    // five, so the digit test has to stay limited to ASCII.
    for (const char* no : { "p", "1,p", "1,,2p", "$p", "1,5", ",5p", "1,2,3p", "\uff15p" })
        EXPECT_FALSE(isSedPrintRange(no)) << no;

    // Flags go, -I takes v with it, and the lone hyphen is not an operand. After the double hyphen
    // even -three counts as one.
    EXPECT_EQ(positionalOperands(words("-a --x=1 -I v one - two -- -three"), { "-I" }), words("one two -three"));
    // Here the plain flag -a survives. Only --x=1, the pair -I v and the double hyphen itself are
    // removed, and what follows the latter is kept as it stands.
    EXPECT_EQ(removingValueOptions(words("-a --x=1 -I v one -- -b c"), { "-I" }), words("-a one -b c"));
    // The option stands last with no value behind it, so skipping its value must not run past the
    // end of the list.
    EXPECT_EQ(removingValueOptions(words("a -I"), { "-I" }), words("a"));
    EXPECT_EQ(argumentsBeforeConnector(words("a b && c")), words("a b"));
}

// A wrapper is unpacked when the list is just a shell, -c or -lc, and the script. The shell is
// known by its base name, so /bin/zsh works, while fish, an extra argument or a further flag
// leaves the whole command unknown.
TEST(ParsedCommandParse, WrappersConnectorsAndDirectories)
{
    struct Case {
        // Held as separate words because a script after -lc is one argument with spaces in it,
        // which words() would tear apart.
        Words arguments;
        // Empty means that nothing worth showing was run, as with a bare "cd src". An empty
        // argument list is different and gives one unknown command.
        std::vector<ParsedCommand> expected;
    };
    // Directory changes add up and prefix later relative reads: after "cd /tmp && cd x", y is read
    // as /tmp/x/y, but /etc/hosts stays absolute. Formatting helpers in a pipe and steps like echo
    // or true drop out beside a recognised command. One unknown command, however, turns the whole
    // script into a single unknown, as "ls && git status" shows, so that no part of it goes
    // unmentioned. A repeated identical command is listed once.
    const Case cases[] = {
        { { "bash", "-lc", "cd App && cat Sources/main.swift" },
            { P::read("cat Sources/main.swift", "main.swift", "App/Sources/main.swift") } },
        { { "zsh", "-c", "cat notes.txt | head -n 20" }, { P::read("cat notes.txt", "notes.txt", "notes.txt") } },
        { { "bash", "-lc", "sed -n 1,80p a.swift | nl -ba" }, { P::read("sed -n 1,80p a.swift | nl -ba", "a.swift", "a.swift") } },
        { { "bash", "-lc", "ls -la" }, { P::listFiles("ls -la") } },
        { { "bash", "-lc", "rg  -n 'a b'  src/x" }, { P::search("rg -n 'a b' src/x", "a b", "x") } },
        { { "bash", "-lc", "cat 'a b.txt'" }, { P::read("cat 'a b.txt'", "a b.txt", "a b.txt") } },
        { { "bash", "-lc", "echo start; cat a.txt" }, { P::read("cat a.txt", "a.txt", "a.txt") } },
        { { "bash", "-lc", "true && cat a.txt" }, { P::read("cat a.txt", "a.txt", "a.txt") } },
        { { "bash", "-lc", "FOO=1 cat a.txt" }, { P::unknown("FOO=1 cat a.txt") } },
        { { "bash", "-lc", "cat $FILE" }, { P::unknown("cat $FILE") } },
        { { "bash", "-lc", "wc -l a.txt" }, { P::unknown("wc -l a.txt") } },
        { { "bash", "-lc", "cd /tmp && cd x && cat y" }, { P::read("cat y", "y", "/tmp/x/y") } },
        { { "bash", "-lc", "cd a/ && cat /etc/hosts" }, { P::read("cat /etc/hosts", "hosts", "/etc/hosts") } },
        { { "bash", "-lc", "cd -- && cat y" }, { P::read("cat y", "y", "y") } },
        { { "bash", "-lc", "cd src" }, {} },
        { { "bash", "-lc", "ls && cat a && rg x" }, { P::listFiles("ls"), P::read("cat a", "a", "a"), P::search("rg x", "x") } },
        { { "bash", "-lc", "ls && git status" }, { P::unknown("ls && git status") } },
        { { "cat", "a.txt", "&&", "cat", "b.txt" }, { P::read("cat a.txt", "a.txt", "a.txt"), P::read("cat b.txt", "b.txt", "b.txt") } },
        { { "cat", "a.txt", "&&", "cat", "a.txt" }, { P::read("cat a.txt", "a.txt", "a.txt") } },
        { { "cat", "a.txt", "|", "grep", "foo" }, { P::read("cat a.txt", "a.txt", "a.txt"), P::search("grep foo", "foo") } },
        { { "cat", "a.txt", "|", "head" }, { P::unknown("cat a.txt '|' head") } },
        { { "yes", "|", "rm", "-rf", "build" }, { P::unknown("yes '|' rm -rf build") } },
        { { "y", "|", "cat", "a" }, { P::read("cat a", "a", "a") } },
        { { "yes", "|", "bash", "-lc", "ls" }, { P::unknown("yes '|' bash -lc ls") } },
        { { "cd", "x", ";", "cat", "y" }, { P::read("cat y", "y", "x/y") } },
        { { "|", "&&" }, {} },
        { { "/bin/zsh", "-lc", "ls" }, { P::listFiles("ls") } },
        { { "sh", "-c", "ls" }, { P::listFiles("ls") } },
        { { "bash", "-c", "ls", "extra" }, { P::unknown("bash -c ls extra") } },
        { { "bash", "-x", "-c", "ls" }, { P::unknown("bash -x -c ls") } },
        { { "fish", "-c", "ls" }, { P::unknown("fish -c ls") } },
        { {}, { P::unknown("") } },
        { { "bash", "-lc", "" }, { P::unknown("") } },
        { { "bash", "-lc", "echo a | nl" }, { P::unknown("echo a | nl") } },
        // Recorded shapes of the agent's commands: heredocs, pipes and cd chains.
        { { "/bin/bash", "-lc", "cat <<'EOF' > a.txt\nhi\nEOF" }, { P::unknown("cat <<'EOF' > a.txt\nhi\nEOF") } },
        { { "/bin/bash", "-lc", "cd /work/app && rg -n \"TODO\" Sources | head -n 50" },
            { P::search("rg -n TODO Sources", "TODO", "Sources") } },
        { { "/bin/bash", "-lc", "nl -ba Sources/App.swift | sed -n '1,120p'" },
            { P::read("nl -ba Sources/App.swift | sed -n '1,120p'", "App.swift", "Sources/App.swift") } },
    };
    // The joined form quotes words containing spaces, so a failing row shows where each argument
    // ends.
    for (const auto& c : cases)
        EXPECT_EQ(ParsedCommand::parse(c.arguments), c.expected) << shellJoin(c.arguments);
}

} // namespace

// Defined after the unnamed namespace has closed, since inside it this would be a separate
// function and the declaration at the top would lack a body.
void PrintTo(const ParsedCommand& command, std::ostream* out)
{
    *out << describe(command);
}

} // namespace vorlix
