#include "Foundation/Git/GitRepository.h"

#include "Base/Text/Text.h"
#include "Foundation/Git/GitText.h"

namespace vorlix {

namespace {

std::vector<std::string> withGit(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), "git");
    return arguments;
}

}

Task<std::string> GitRepository::revParseVerify(std::string object) const
{
    std::vector<std::string> arguments { "rev-parse", "--verify", validatedOperand(object, "verify object") };
    auto output = trimmed(co_await run(arguments));
    if (output.empty())
        throw GitError::unexpectedOutput(withGit(std::move(arguments)), "");
    co_return output;
}

Task<std::string> GitRepository::branch(bool showCurrent) const
{
    std::vector<std::string> arguments { "branch" };
    if (showCurrent)
        arguments.push_back("--show-current");
    co_return co_await run(std::move(arguments));
}

Task<std::string> GitRepository::symbolicRef(std::string name, bool shortName) const
{
    std::vector<std::string> arguments { "symbolic-ref" };
    if (shortName)
        arguments.push_back("--short");
    arguments.push_back(validatedOperand(name, "symbolic-ref name"));
    auto output = trimmed(co_await run(arguments));
    if (output.empty())
        throw GitError::unexpectedOutput(withGit(std::move(arguments)), "");
    co_return output;
}

Task<std::string> GitRepository::show(std::string object) const
{
    std::vector<std::string> arguments { "show", validatedOperand(object, "show object") };
    co_return co_await run(std::move(arguments));
}

Task<std::vector<std::string>> GitRepository::stagedFileNames() const
{
    std::vector<std::string> arguments { "diff", "--name-only", "--cached" };
    auto output = co_await run(std::move(arguments));
    std::vector<std::string> names;
    for (const auto& piece : gittext::splitAtLineBreaks(output)) {
        if (auto name = trimmed(piece); !name.empty())
            names.push_back(std::move(name));
    }
    co_return names;
}

Task<bool> GitRepository::isWorkingTreeClean() const
{
    std::vector<std::string> arguments { "status", "--porcelain" };
    co_return trimmed(co_await run(std::move(arguments))).empty();
}

Task<std::vector<GitCommit>> GitRepository::log(std::optional<int> maxCount, std::vector<std::string> revisions) const
{
    if (maxCount && *maxCount < 1)
        throw GitError::invalidArgument("log maxCount must be greater than 0");
    std::vector<std::string> arguments { "log" };
    if (maxCount) {
        arguments.push_back("-n");
        arguments.push_back(std::to_string(*maxCount));
    }
    arguments.push_back(logFormat);
    arguments.push_back("--date=iso-strict");
    std::vector<std::string> validRevisions;
    for (const auto& revision : revisions)
        validRevisions.push_back(validatedOperand(revision, "log revision"));
    arguments.insert(arguments.end(), validRevisions.begin(), validRevisions.end());

    std::optional<std::string> output;
    try {
        output = co_await runGit(arguments, Options { .overflowIsPageTooLarge = true });
    } catch (const PageTooLarge&) {
    }
    if (output)
        co_return parseLog(*output, withGit(std::move(arguments)));
    // A history too long to read in one go is read in pages.
    co_return co_await pagedLog(maxCount, std::move(validRevisions));
}

Task<std::vector<GitCommit>> GitRepository::pagedLog(std::optional<int> maxCount, std::vector<std::string> revisions) const
{
    std::vector<GitCommit> commits;
    std::size_t pageSize = 1000;
    while (!maxCount || commits.size() < static_cast<std::size_t>(*maxCount)) {
        auto wanted = maxCount ? std::min(pageSize, static_cast<std::size_t>(*maxCount) - commits.size()) : pageSize;
        std::vector<std::string> arguments { "log", "-n", std::to_string(wanted), "--skip=" + std::to_string(commits.size()), logFormat, "--date=iso-strict" };
        arguments.insert(arguments.end(), revisions.begin(), revisions.end());
        std::optional<std::string> output;
        try {
            // Long subjects can make even a page too much: halve it until one commit is left,
            // and a single commit over the cap is a failure like any other run's.
            output = co_await runGit(arguments, Options { .overflowIsPageTooLarge = pageSize > 1 });
        } catch (const PageTooLarge&) {
        }
        if (!output) {
            pageSize = std::max<std::size_t>(1, pageSize / 2);
            continue;
        }
        auto page = parseLog(*output, withGit(std::move(arguments)));
        commits.insert(commits.end(), page.begin(), page.end());
        if (page.size() < wanted)
            break;
    }
    co_return commits;
}

Task<> GitRepository::checkout(std::string target, bool createOrReset, std::optional<std::string> startPoint, bool detach) const
{
    auto validTarget = validatedOperand(target, "checkout target");
    if (createOrReset && detach)
        throw GitError::invalidArgument("checkout cannot use createOrReset and detach together");
    if (startPoint && !createOrReset)
        throw GitError::invalidArgument("checkout startPoint requires createOrReset");
    std::vector<std::string> arguments { "checkout" };
    if (detach)
        arguments.push_back("--detach");
    if (createOrReset)
        arguments.push_back("-B");
    arguments.push_back(validTarget);
    if (startPoint)
        arguments.push_back(validatedOperand(*startPoint, "checkout start point"));
    co_await run(std::move(arguments));
}

Task<> GitRepository::createBranchIfMissing(std::string name) const
{
    bool exists = false;
    try {
        co_await revParseVerify("refs/heads/" + name);
        exists = true;
    } catch (const GitError& error) {
        if (!error.as<GitError::CommandFailed>())
            throw;
    }
    if (exists)
        co_return;
    std::vector<std::string> arguments { "checkout", "-B", validatedOperand(name, "checkout target") };
    co_await run(std::move(arguments));
}

Task<> GitRepository::add(bool all, bool force, std::vector<std::string> paths) const
{
    std::vector<std::string> arguments { "add" };
    if (all)
        arguments.push_back("-A");
    if (force)
        arguments.push_back("-f");
    if (!paths.empty()) {
        // After "--" a path that begins with a dash is still a path.
        arguments.push_back("--");
        for (const auto& path : paths)
            arguments.push_back(validatedArgument(path, "pathspec"));
    }
    co_await run(std::move(arguments));
}

Task<> GitRepository::commit(std::string message, bool allowEmpty, GPGSign gpgSign) const
{
    auto validMessage = validatedArgument(message, "commit message");
    std::vector<std::string> arguments;
    if (gpgSign != GPGSign::inherit) {
        arguments.push_back("-c");
        arguments.push_back(gpgSign == GPGSign::enabled ? "commit.gpgsign=true" : "commit.gpgsign=false");
    }
    arguments.push_back("commit");
    if (allowEmpty)
        arguments.push_back("--allow-empty");
    arguments.push_back("-m");
    arguments.push_back(validMessage);
    co_await run(std::move(arguments));
}

Task<> GitRepository::reset(std::string target, bool hard) const
{
    std::vector<std::string> arguments { "reset" };
    if (hard)
        arguments.push_back("--hard");
    arguments.push_back(validatedOperand(target, "reset target"));
    co_await run(std::move(arguments));
}

Task<> GitRepository::cleanUntrackedFiles() const
{
    std::vector<std::string> arguments { "clean", "-fd" };
    co_await run(std::move(arguments));
}

Task<> GitRepository::updateRef(std::string name, std::string target) const
{
    auto validName = validatedOperand(name, "ref name");
    auto validTarget = validatedOperand(target, "ref target");
    std::vector<std::string> arguments { "update-ref", validName, validTarget };
    co_await run(std::move(arguments));
}

Task<> GitRepository::deleteRef(std::string name) const
{
    std::vector<std::string> arguments { "update-ref", "-d", validatedOperand(name, "ref name") };
    co_await run(std::move(arguments));
}

Task<> GitRepository::clone(std::string url) const
{
    // The empty helper resets git's list, so later runs here use no helper from the user's or
    // the system's configuration: the header lines are the only credentials.
    std::vector<std::string> arguments { "clone", "--config", "credential.helper=", "--", validatedOperand(url, "clone URL"), "." };
    co_await runGit(std::move(arguments), Options { .credentials = Credentials::HeaderLines });
}

Task<> GitRepository::push(std::string remote, std::string refspec, bool force, bool setUpstream) const
{
    auto validRemote = validatedOperand(remote, "push remote");
    auto validRefspec = validatedOperand(refspec, "push refspec");
    std::vector<std::string> arguments { "push" };
    if (force)
        arguments.push_back("--force");
    if (setUpstream)
        arguments.push_back("--set-upstream");
    arguments.push_back(validRemote);
    arguments.push_back(validRefspec);
    co_await runGit(std::move(arguments), Options { .credentials = Credentials::HeaderLines });
}

Task<> GitRepository::fetch(std::string remote) const
{
    std::vector<std::string> arguments { "fetch", validatedOperand(remote, "fetch remote") };
    co_await runGit(std::move(arguments), Options { .credentials = Credentials::HeaderLines });
}

Task<> GitRepository::addRemote(std::string name, std::string url) const
{
    auto validName = validatedOperand(name, "remote name");
    auto validURL = validatedOperand(url, "remote URL");
    std::vector<std::string> arguments { "remote", "add", validName, validURL };
    co_await run(std::move(arguments));
}

Task<> GitRepository::setRemoteURL(std::string name, std::string url) const
{
    auto validName = validatedOperand(name, "remote name");
    auto validURL = validatedOperand(url, "remote URL");
    std::vector<std::string> arguments { "remote", "set-url", validName, validURL };
    co_await run(std::move(arguments));
}

Task<> GitRepository::mergeBaseIsAncestor(std::string ancestor, std::string descendant) const
{
    auto validAncestor = validatedOperand(ancestor, "ancestor");
    auto validDescendant = validatedOperand(descendant, "descendant");
    std::vector<std::string> arguments { "merge-base", "--is-ancestor", validAncestor, validDescendant };
    co_await run(std::move(arguments));
}

Task<bool> GitRepository::isAncestor(std::string ancestor, std::string descendant) const
{
    try {
        co_await mergeBaseIsAncestor(std::move(ancestor), std::move(descendant));
    } catch (const GitError&) {
        co_return false;
    }
    co_return true;
}

} // namespace vorlix
