// bash is the reference for how a command line splits into words.
#include "AI/Model/ShellWords.h"
#include "AI/Codex/Shell/ShellScript.h"

#include "Base/Process/Process.h"
#include "Support/AwaitTask.h"

#include <gtest/gtest.h>

#include <random>

namespace vorlix {
namespace {

using Words = std::vector<std::string>;

// The words bash gives for `printf '%s\0' SENTINEL <line>`, or none for a syntax error.
std::optional<Words> bashWords(const std::string& line)
{
    Process::Configuration configuration;
    configuration.arguments = { "bash", "--norc", "--noprofile", "-c", "printf '%s\\0' SENTINEL " + line };
    const auto result = test::awaitTask(Process::run(std::move(configuration)));
    if (result.status != Process::ExitStatus::exited(0))
        return std::nullopt;
    Words words;
    std::size_t start = 0;
    const std::string& out = result.standardOutput;
    for (std::size_t end = out.find('\0'); end != std::string::npos; end = out.find('\0', start)) {
        words.emplace_back(out.substr(start, end - start));
        start = end + 1;
    }
    EXPECT_FALSE(words.empty());
    if (!words.empty())
        words.erase(words.begin());
    return words;
}

TEST(ShellWordsAgainstBash, GeneratedLinesSplitAsBashSplitsThem)
{
    const std::string alphabet = "ab  \t'\"\\#";
    std::mt19937 random(20261217);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::uniform_int_distribution<int> length(1, 12);
    int compared = 0;
    for (int i = 0; i < 400; ++i) {
        std::string line;
        for (int n = length(random); n > 0; --n)
            line += alphabet[pick(random)];
        // bash keeps a trailing backslash as a character; we answer none on purpose.
        if (line.back() == '\\')
            continue;
        const auto ours = splitShellWords(line);
        const auto theirs = bashWords(line);
        EXPECT_EQ(ours, theirs) << "line: [" << line << "]";
        ++compared;
    }
    EXPECT_GT(compared, 300);
}

TEST(ShellWordsAgainstBash, JoinedWordsReadBackUnchanged)
{
    const std::vector<Words> cases = {
        { "plain", "with space", "it's", "say \"hi\"", "$HOME", "back\\slash", "[abc]", "a]b" },
        { "line\nbreak", "na\u00efve", "\u65e5\u672c", "", "*.swift", "x=1", "-n", "tab\there" },
        { "'", "\"", "\\", "$", "`ls`", "a'b$c", "C:\\dir", "#comment" },
    };
    for (const auto& words : cases) {
        const std::string line = shellJoin(words);
        EXPECT_EQ(bashWords(line), words) << line;
        EXPECT_EQ(splitShellWords(line), words) << line;
    }
}

} // namespace
} // namespace vorlix
