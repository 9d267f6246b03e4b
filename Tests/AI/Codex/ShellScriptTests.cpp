/*
 * Checks shell text in both directions: words are quoted and joined into a command line, and a
 * script is split into one word list per command. Splitting is all or nothing, so a script with
 * any construct that is not followed yields no value rather than a partial list.
 */
#include "AI/Codex/Shell/ShellScript.h"

#include <gtest/gtest.h>

namespace vorlix {
namespace {

using Words = std::vector<std::string>;
using Commands = std::vector<Words>;

TEST(ShellQuote, QuotesOnlyWhatAShellWouldReadDifferently)
{
    // Safe words stay bare and others get single quotes. A single quote, backslash or NUL in the
    // word calls for double quotes, inside which $, backticks, backslashes and double quotes are
    // escaped: it's $x becomes "it's \$x". The NUL row gives explicit lengths, as a string built
    // from a plain literal would end at the NUL.
    const std::pair<std::string, std::string> cases[] = {
        { "src/main.swift", "src/main.swift" },
        { "a]b", "a]b" },
        { "-n", "-n" },
        { "user@host:+1.0_x", "user@host:+1.0_x" },
        { "", "''" },
        { "a b", "'a b'" },
        { "*.swift", "'*.swift'" },
        { "a[b", "'a[b'" },
        { "x=1", "'x=1'" },
        { "a,b", "'a,b'" },
        { "na\u00efve", "'na\u00efve'" },
        { "$HOME", "'$HOME'" },
        { "it's", "\"it's\"" },
        { "C:\\dir", "\"C:\\\\dir\"" },
        { "it's $x", "\"it's \\$x\"" },
        { "'`\"", "\"'\\`\\\"\"" },
        { std::string("a\0b", 3), std::string("\"a\0b\"", 5) },
    };
    for (const auto& [word, quoted] : cases)
        EXPECT_EQ(shellQuote(word), quoted) << word;
}

TEST(ShellJoin, QuotesEachWordAndJoinsWithSpaces)
{
    EXPECT_EQ(shellJoin({ "cat", "a b.txt", "|" }), "cat 'a b.txt' '|'");
    EXPECT_EQ(shellJoin({}), "");
    // An empty word must show up as '' or the argument would vanish from the line.
    EXPECT_EQ(shellJoin({ "" }), "''");
}

TEST(ShellScript, SplitsPlainScriptsAtOperators)
{
    struct Case {
        std::string script;
        std::optional<Commands> commands;
    };
    // Operators end a command and are not recorded. Quoted and bare pieces that touch form one
    // word, and a # starts a comment only at the beginning of a word. FOO=1 is refused only in
    // front of a command and only with a valid variable name, so "ls FOO=1" and "1A=x ls" pass.
    const Case cases[] = {
        { "cat a.txt | grep x && echo done", Commands { { "cat", "a.txt" }, { "grep", "x" }, { "echo", "done" } } },
        { "a || b; c", Commands { { "a" }, { "b" }, { "c" } } },
        { "a|b", Commands { { "a" }, { "b" } } },
        { "echo 'a; b'", Commands { { "echo", "a; b" } } },
        { "cat \"a b\".txt", Commands { { "cat", "a b.txt" } } },
        { "cat a\\ b", Commands { { "cat", "a b" } } },
        { "echo \"x\\d\\\"y\"", Commands { { "echo", "x\\d\"y" } } },
        { "echo '$HOME'", Commands { { "echo", "$HOME" } } },
        { "ls FOO=1", Commands { { "ls", "FOO=1" } } },
        { "ls # list files", Commands { { "ls" } } },
        { "ls a#b", Commands { { "ls", "a#b" } } },
        { "ls\npwd", Commands { { "ls", "pwd" } } },
        { "# note\nls", Commands { { "ls" } } },
        { "=x ls", Commands { { "=x", "ls" } } },
        { "1A=x ls", Commands { { "1A=x", "ls" } } },
        // A leading assignment changes what runs: not followed.
        { "FOO=1 ls", std::nullopt },
        { "_x9=1 ls", std::nullopt },
        { "\u00e9t\u00e9=1 ls", std::nullopt },
        { "ls && X=1 pwd", std::nullopt },
        // Expansion, redirection, subshells and jobs.
        { "cat a > out", std::nullopt },
        { "cmd 2>&1", std::nullopt },
        { "sort < in", std::nullopt },
        { "sleep 1 &", std::nullopt },
        { "ls;;", std::nullopt },
        { "(cd x)", std::nullopt },
        { "echo $HOME", std::nullopt },
        { "echo \"$HOME\"", std::nullopt },
        { "echo `pwd`", std::nullopt },
        { "echo \"`pwd`\"", std::nullopt },
        // Empty commands around operators, and scripts with nothing to run.
        { "ls |", std::nullopt },
        { "| ls", std::nullopt },
        { "ls && && pwd", std::nullopt },
        { "", std::nullopt },
        { "  \n ", std::nullopt },
        { "# only a comment", std::nullopt },
        // Open quotes and a trailing escape.
        { "cat \"open", std::nullopt },
        { "cat 'open", std::nullopt },
        { "cat a\\", std::nullopt },
        { "cat \"a\\", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(splitScriptIntoCommands(c.script), c.commands) << c.script;
}

TEST(ShellScript, LexesLongHeredocStyleScriptsInOnePass)
{
    // A many-kilobyte quoted argument, as agents write files through the shell.
    std::string body(200'000, 'x');
    // The newlines lie inside single quotes, where they are content and must not split the word.
    for (std::size_t i = 0; i < body.size(); i += 80)
        body[i] = '\n';
    const auto commands = splitScriptIntoCommands("printf '%s' '" + body + "' && ls");
    // Stops the test here, because the next lines dereference the result.
    ASSERT_TRUE(commands);
    ASSERT_EQ(commands->size(), 2u);
    EXPECT_EQ((*commands)[0][2], body);
}

} // namespace
} // namespace vorlix
