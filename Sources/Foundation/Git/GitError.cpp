/*
 * Builds the errors for failed git runs and turns them into message text. The factories move their
 * arguments into one payload record, and description() later picks the wording by that record's
 * type. Messages that name a command pass it through displayedCommand(), which drops header
 * values, so the raw command vector should not be put into text directly. The stored payload stays
 * complete.
 */
#include "Foundation/Git/GitError.h"

#include "Base/Text/Text.h"

#include <QList>
#include <QString>

namespace vorlix {

namespace {

constexpr std::string_view headerPrefix = "http.extraHeader=";

// An empty element counts too, since unquoted it would vanish from the line. White space is judged
// by code point rather than byte, so multi-byte spaces are seen whole.
bool needsQuotes(const std::string& element)
{
    if (element.empty() || element.find_first_of("\"'") != std::string::npos)
        return true;
    for (char32_t codePoint : QString::fromStdString(element).toUcs4()) {
        if (isWhitespaceOrNewline(codePoint))
            return true;
    }
    return false;
}

std::string quoted(const std::string& element)
{
    std::string result = "\"";
    for (char c : element) {
        if (c == '"')
            result += '\\';
        result += c;
    }
    return result + "\"";
}

// The most telling of git's two streams, or nothing.
std::string streamDetail(const GitError::CommandFailed& failure)
{
    if (auto error = trimmed(failure.standardError); !error.empty())
        return "stderr: " + error;
    if (auto output = trimmed(failure.standardOutput); !output.empty())
        return "stdout: " + output;
    return "no output";
}

// errorCase() reads the case from the payload's position.
template<GitError::Case errorCase, class Payload>
constexpr bool holds = std::is_same_v<std::variant_alternative_t<std::size_t(errorCase), GitError::Value>, Payload>;
// The enum and the variant must be reordered together: commandFailed is 2 and CommandFailed is
// alternative 2. Changing one alone stops the build here.
static_assert(holds<GitError::Case::invalidArgument, GitError::InvalidArgument>);
static_assert(holds<GitError::Case::launchFailed, GitError::LaunchFailed>);
static_assert(holds<GitError::Case::commandFailed, GitError::CommandFailed>);
static_assert(holds<GitError::Case::unexpectedOutput, GitError::UnexpectedOutput>);

} // namespace

GitError GitError::launchFailed(std::vector<std::string> command, std::string reason, std::exception_ptr underlying)
{
    return GitError(LaunchFailed { std::move(command), std::move(reason) }, std::move(underlying));
}

GitError GitError::commandFailed(
    std::vector<std::string> command, std::string status, std::string standardOutput, std::string standardError)
{
    return GitError(CommandFailed { std::move(command), std::move(status), std::move(standardOutput), std::move(standardError) });
}

GitError GitError::unexpectedOutput(std::vector<std::string> command, std::string output)
{
    return GitError(UnexpectedOutput { std::move(command), std::move(output) });
}

std::string GitError::displayedCommand(const std::vector<std::string>& command)
{
    std::string result;
    for (const auto& element : command) {
        // An empty element is added as two quote characters, so the result is empty only before
        // the first element.
        if (!result.empty())
            result += ' ';
        // Only the prefix is shown, whatever follows it. This test comes before quoting, because a
        // header value with a space would otherwise be printed in quotes.
        if (element.starts_with(headerPrefix))
            result += headerPrefix;
        else
            result += needsQuotes(element) ? quoted(element) : element;
    }
    return result;
}

std::string GitError::description() const
{
    // With status exited(1) and elements git, commit, -m, "two words", the text starts: Git
    // command failed (`exited(1)`): `git commit -m "two words"`.
    return std::visit(
        [](const auto& value) -> std::string {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, InvalidArgument>)
                return "Invalid git argument: " + value.message;
            else if constexpr (std::is_same_v<T, LaunchFailed>)
                return "Failed to launch `" + displayedCommand(value.command) + "`: " + value.reason;
            else if constexpr (std::is_same_v<T, CommandFailed>)
                return "Git command failed (`" + value.status + "`): `" + displayedCommand(value.command) + "` (" + streamDetail(value)
                    + ")";
            else
                return "Unexpected git output for `" + displayedCommand(value.command) + "`: " + value.output;
        },
        m_value);
}

bool GitError::isNothingToCommit() const
{
    const auto* failure = as<CommandFailed>();
    if (!failure)
        return false;
    // Both streams are searched, in lower case. The line feed keeps a phrase from forming across
    // the join.
    auto text = QString::fromStdString(failure->standardError + "\n" + failure->standardOutput).toLower();
    return text.contains(QLatin1String("nothing to commit")) || text.contains(QLatin1String("no changes added to commit"));
}

} // namespace vorlix
