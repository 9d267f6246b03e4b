// The output of "git log" in the record format the history asks for, whose subjects are titles
// an agent chose (any bytes but a line feed). It reads as commits or fails as unexpected output
// naming the command; no subject it read is wider than the history's width, whatever its bytes;
// what it read, written again as git writes it, reads back as the same commits. Git never writes
// a line feed into a subject, so a subject read with one (from output git cannot have written,
// where a cut may have brought a record separator next to it) is not written again.
#include "Foundation/Git/GitRepository.h"
#include "Fuzz/FuzzSupport.h"

#include <cstdlib>

using namespace vorlix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::vector<std::string> command { "git", "log", GitRepository::logFormat };
    std::vector<GitCommit> commits;
    try {
        commits = GitRepository::parseLog(std::string(fuzz::text(data, size)), command);
    } catch (const GitError& error) {
        const auto* unexpected = error.as<GitError::UnexpectedOutput>();
        if (!unexpected || unexpected->command != command)
            std::abort();
        return 0;
    }
    bool writable = true;
    for (const auto& commit : commits) {
        if (commit.subject.empty() || GitRepository::logSubjectColumns(commit.subject) > std::size_t(GitRepository::logSubjectWidth))
            std::abort();
        writable = writable && commit.subject.find('\n') == std::string::npos;
    }
    if (!writable)
        return 0;
    std::string written;
    for (const auto& commit : commits) {
        if (!written.empty())
            written += '\n';
        written += commit.id.stringValue() + "\x1f" + commit.committedAt.iso8601(Date::FractionalSeconds::With) + "\x1f" + commit.subject
            + "\x1e";
    }
    const auto reread = GitRepository::parseLog(written, command);
    if (reread.size() != commits.size())
        std::abort();
    for (std::size_t i = 0; i < commits.size(); ++i)
        if (reread[i].id != commits[i].id || reread[i].subject != commits[i].subject)
            std::abort();
    return 0;
}
