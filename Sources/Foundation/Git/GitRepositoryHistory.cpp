#include "Foundation/Git/GitRepository.h"

#include "Base/Text/Text.h"
#include "Foundation/Git/GitIndexFile.h"
#include "Foundation/Git/GitRefFiles.h"
#include "Foundation/Git/GitText.h"

#include <algorithm>

namespace vorlix {

namespace {

std::vector<std::string> withGit(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), "git");
    return arguments;
}

} // namespace

Task<std::string> GitRepository::revParseVerify(std::string object, std::stop_token stop) const
{
    std::vector<std::string> arguments { "rev-parse", "--verify", validatedOperand(object, "verify object") };
    if (!stop.stop_requested()) {
        if (auto id = GitRefFiles::objectID(m_directoryURL, arguments.back()))
            co_return std::move(*id);
    }
    auto output = trimmed(co_await run(arguments, std::move(stop)));
    if (output.empty())
        throw GitError::unexpectedOutput(withGit(std::move(arguments)), "");
    co_return output;
}

Task<std::string> GitRepository::branch(bool showCurrent, std::stop_token stop) const
{
    if (showCurrent && !stop.stop_requested()) {
        if (auto current = GitRefFiles::currentBranch(m_directoryURL))
            co_return current->empty() ? std::string() : *current + "\n";
    }
    std::vector<std::string> arguments { "branch" };
    if (showCurrent)
        arguments.push_back("--show-current");
    co_return co_await run(std::move(arguments), std::move(stop));
}

Task<std::string> GitRepository::symbolicRef(std::string name, bool shortName, std::stop_token stop) const
{
    std::vector<std::string> arguments { "symbolic-ref" };
    if (shortName)
        arguments.push_back("--short");
    arguments.push_back(validatedOperand(name, "symbolic-ref name"));
    auto output = trimmed(co_await run(arguments, std::move(stop)));
    if (output.empty())
        throw GitError::unexpectedOutput(withGit(std::move(arguments)), "");
    co_return output;
}

Task<std::string> GitRepository::show(std::string object, std::stop_token stop) const
{
    // Text conversion and external diff drivers are programs the repository's attributes pick.
    std::vector<std::string> arguments { "show", "--no-ext-diff", "--no-textconv", validatedOperand(object, "show object") };
    co_return co_await run(std::move(arguments), std::move(stop));
}

Task<std::vector<std::string>> GitRepository::stagedFileNames(std::stop_token stop) const
{
    std::vector<std::string> arguments { "diff", "--name-only", "--cached" };
    co_return gittext::nameOnlyPaths(co_await run(std::move(arguments), std::move(stop)));
}

Task<bool> GitRepository::isWorkingTreeClean(std::stop_token stop) const
{
    // A submodule counts by its recorded commit: looking inside would start git there. The
    // option, unlike the configuration, also outranks what .gitmodules says.
    std::vector<std::string> arguments { "status", "--porcelain", "--ignore-submodules=dirty" };
    const auto self = *this;
    co_return trimmed(co_await runGit(self, std::move(arguments), Options { .overridesRepositoryPrograms = true }, std::move(stop)))
        .empty();
}

Task<std::vector<GitCommit>> GitRepository::log(std::optional<int> maxCount, std::vector<std::string> revisions, std::stop_token stop) const
{
    const auto self = *this;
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
        output = co_await runGit(self, arguments, Options { .overflowIsPageTooLarge = true }, stop);
    } catch (const PageTooLarge&) { }
    if (output)
        co_return parseLog(*output, withGit(std::move(arguments)));
    // A history too long to read in one go is read in pages.
    co_return co_await pagedLog(self, maxCount, std::move(validRevisions), std::move(stop));
}

Task<std::vector<GitCommit>> GitRepository::pagedLog(
    GitRepository self, std::optional<int> maxCount, std::vector<std::string> revisions, std::stop_token stop)
{
    // The walk runs once, for the identifiers alone (41 bytes a commit); each page then formats
    // exactly its own commits, so no page walks again past the ones before it.
    constexpr std::size_t idLineSize = 41;
    constexpr std::size_t idListLimit = 64 * 1024 * 1024;
    std::vector<std::string> walk { "rev-list" };
    if (maxCount) {
        walk.push_back("-n");
        walk.push_back(std::to_string(*maxCount));
    }
    if (revisions.empty())
        walk.push_back("HEAD");
    walk.insert(walk.end(), revisions.begin(), revisions.end());
    auto limit = maxCount ? std::min(idListLimit, idLineSize * static_cast<std::size_t>(*maxCount) + 1) : idListLimit;
    auto ids = gittext::splitAtLineBreaks(co_await runGit(self, walk, Options { .outputLimit = limit }, stop));

    constexpr std::size_t largestPage = 1000;
    std::vector<GitCommit> commits;
    std::size_t pageSize = largestPage;
    for (std::size_t next = 0; next < ids.size();) {
        auto count = std::min(pageSize, ids.size() - next);
        std::vector<std::string> arguments { "log", "--no-walk=unsorted", pagedLogFormat, "--date=iso-strict" };
        arguments.insert(
            arguments.end(), ids.begin() + static_cast<std::ptrdiff_t>(next), ids.begin() + static_cast<std::ptrdiff_t>(next + count));
        std::optional<std::string> output;
        try {
            // A page too large is halved; a single commit over the cap is a failure like any
            // other run's.
            output = co_await runGit(self, arguments, Options { .overflowIsPageTooLarge = count > 1 }, stop);
        } catch (const PageTooLarge&) { }
        if (!output) {
            pageSize = std::max<std::size_t>(1, count / 2);
            continue;
        }
        auto page = parseLog(*output, withGit(std::move(arguments)));
        commits.insert(commits.end(), page.begin(), page.end());
        next += count;
        // One crowded stretch of history must not keep every later page small.
        pageSize = std::min(largestPage, pageSize * 2);
    }
    co_return commits;
}

Task<> GitRepository::checkout(std::string target, CheckoutOptions options, std::stop_token stop) const
{
    auto validTarget = validatedOperand(target, "checkout target");
    if (options.createOrReset && options.detach)
        throw GitError::invalidArgument("checkout cannot use createOrReset and detach together");
    if (options.startPoint && !options.createOrReset)
        throw GitError::invalidArgument("checkout startPoint requires createOrReset");
    // Quiet: the list of local changes it would print looks inside every submodule that
    // .gitmodules does not tell it to leave alone.
    std::vector<std::string> arguments { "checkout", "-q" };
    if (options.detach)
        arguments.push_back("--detach");
    if (options.createOrReset)
        arguments.push_back("-B");
    arguments.push_back(validTarget);
    if (options.startPoint)
        arguments.push_back(validatedOperand(*options.startPoint, "checkout start point"));
    const auto self = *this;
    co_await runGit(self, std::move(arguments), Options { .overridesRepositoryPrograms = true }, std::move(stop));
}

Task<> GitRepository::createBranchIfMissing(std::string name, std::stop_token stop) const
{
    const auto self = *this;
    const auto ref = "refs/heads/" + name;
    // A branch the files show to be missing (a new repository's) needs no git to tell.
    bool exists = false;
    if (stop.stop_requested() || !GitRefFiles::isCertainlyAbsent(m_directoryURL, ref)) {
        try {
            co_await self.revParseVerify(ref, stop);
            exists = true;
        } catch (const GitError& error) {
            if (!error.as<GitError::CommandFailed>())
                throw;
        }
    }
    if (exists)
        co_return;
    std::vector<std::string> arguments { "checkout", "-q", "-B", validatedOperand(name, "checkout target") };
    co_await runGit(self, std::move(arguments), Options { .overridesRepositoryPrograms = true }, std::move(stop));
}

Task<std::vector<std::string>> GitRepository::submodulePaths(GitRepository self, std::vector<std::string> pathspec, std::stop_token stop)
{
    std::vector<std::string> arguments { "ls-files", "--stage", "-z", "--" };
    arguments.insert(arguments.end(), pathspec.begin(), pathspec.end());
    if (pathspec.empty())
        arguments.push_back(":/");
    co_return gittext::gitlinkPaths(co_await runGit(self, std::move(arguments), Options {}, std::move(stop)));
}

Task<bool> GitRepository::add(std::vector<std::string> paths, AddOptions options, std::stop_token stop) const
{
    std::vector<std::string> pathspec;
    for (const auto& path : paths)
        pathspec.push_back(validatedArgument(path, "pathspec"));
    const auto self = *this;
    // add looks for edits inside every submodule it meets by starting git there. Submodules are
    // kept out of its pathspec instead, and their recorded commits brought up to date by
    // update-index, which reads a submodule's HEAD and nothing more.
    std::vector<std::string> submodules;
    // The whole tree's submodules are the index's own, which the index file says without a git.
    std::optional<GitIndexFile::Summary> index;
    if (options.all && pathspec.empty())
        index = GitIndexFile::read(self.m_directoryURL);
    if (index)
        submodules = std::move(index->gitlinks);
    else if (options.all || !pathspec.empty())
        submodules = co_await submodulePaths(self, pathspec, stop);
    std::vector<std::string> arguments { "add" };
    if (options.all)
        arguments.push_back("-A");
    if (options.force)
        arguments.push_back("-f");
    if (options.ignoreErrors)
        arguments.push_back("--ignore-errors");
    if (!pathspec.empty() || !submodules.empty()) {
        // After "--" a path that begins with a dash is still a path.
        arguments.push_back("--");
        arguments.insert(arguments.end(), pathspec.begin(), pathspec.end());
        if (pathspec.empty())
            arguments.push_back(":/");
        for (const auto& path : submodules)
            arguments.push_back(":(literal,exclude)" + path);
    }
    bool complete = true;
    try {
        co_await runGit(self, std::move(arguments), Options { .overridesRepositoryPrograms = true }, stop);
    } catch (const GitError& error) {
        // Status 1 is git's word that it went on past the files it could not add; anything
        // else (128 for a lock, a bad pathspec, a broken index) still fails.
        const auto* failed = error.as<GitError::CommandFailed>();
        if (!options.ignoreErrors || !failed || failed->status != Process::ExitStatus::exited(1).description())
            throw;
        complete = false;
    }
    if (!submodules.empty()) {
        std::vector<std::string> update { "update-index", "--add", "--remove", "--" };
        update.insert(update.end(), submodules.begin(), submodules.end());
        co_await runGit(self, std::move(update), Options { .overridesRepositoryPrograms = true }, std::move(stop));
    }
    co_return complete;
}

Task<std::vector<std::string>> GitRepository::unstagedPaths(std::stop_token stop) const
{
    std::vector<std::string> arguments { "status", "--porcelain", "-z", "--untracked-files=all", "--ignore-submodules=dirty" };
    const auto self = *this;
    const auto output = co_await runGit(self, std::move(arguments), Options { .overridesRepositoryPrograms = true }, std::move(stop));
    // "XY path" each, a rename or copy in the index followed by the field of its origin.
    std::vector<std::string> paths;
    const auto fields = gittext::nulSeparated(output);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const auto entry = fields[i];
        if (entry.size() < 4)
            continue;
        if (entry[0] == 'R' || entry[0] == 'C')
            ++i;
        if (entry[1] != ' ')
            paths.emplace_back(entry.substr(3));
    }
    co_return paths;
}

Task<> GitRepository::commit(std::string message, bool allowEmpty, GPGSign gpgSign, std::stop_token stop) const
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
    const auto self = *this;
    // With nothing to commit, commit prints the status, and .gitmodules may tell that to look
    // inside a submodule.
    auto pinned = co_await submoduleIgnorePins(self, stop);
    co_await runGit(self, std::move(arguments), Options { .overridesRepositoryPrograms = true }, std::move(stop), std::move(pinned));
}

Task<GitRepository::ConfigPairs> GitRepository::submoduleIgnorePins(GitRepository self, std::stop_token stop)
{
    // git reads .gitmodules from the working tree, or else the index, or else HEAD; all three are
    // read so that whichever it takes is covered. Only a regular file is read from the tree: a
    // FIFO there would hold git for ever.
    // Where the index holds none (nearly always), HEAD's could only be read if HEAD held one the
    // index lacks; that difference is itself a change to commit, and commit prints no status
    // then. So the index file answers alone, sparing both reads; where it cannot be read, one
    // listing asks whether the index or HEAD holds one, and without a HEAD yet both are read.
    std::vector<std::vector<std::string>> sources;
    bool recorded = true;
    if (const auto index = GitIndexFile::read(self.m_directoryURL)) {
        recorded = index->hasGitmodules;
    } else {
        try {
            std::vector<std::string> listing { "ls-files", "-z", "--with-tree=HEAD", "--", ":(top,literal).gitmodules" };
            recorded = !(co_await runGit(self, std::move(listing), Options {}, stop)).empty();
        } catch (const GitError&) { }
    }
    if (recorded)
        sources = { { "--blob", ":.gitmodules" }, { "--blob", "HEAD:.gitmodules" } };
    std::error_code error;
    if (std::filesystem::is_regular_file(std::filesystem::symlink_status(self.m_directoryURL / ".gitmodules", error)))
        sources.push_back({ "--file", ".gitmodules" });
    std::vector<std::string> names;
    for (auto& source : sources) {
        std::vector<std::string> arguments { "config", "-z", "--name-only" };
        arguments.insert(arguments.end(), source.begin(), source.end());
        arguments.insert(arguments.end(), { "--get-regexp", R"(^submodule\..*\.)" });
        std::string output;
        try {
            output = co_await runGit(self, std::move(arguments), Options {}, stop);
        } catch (const GitError&) {
            continue; // not there, or nothing in it
        }
        for (auto& name : gittext::submoduleNames(output))
            names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    ConfigPairs pins;
    for (const auto& name : names)
        pins.emplace_back("submodule." + name + ".ignore", "dirty");
    co_return pins;
}

Task<> GitRepository::reset(std::string target, bool hard, std::stop_token stop) const
{
    std::vector<std::string> arguments { "reset" };
    if (hard)
        arguments.push_back("--hard");
    arguments.push_back(validatedOperand(target, "reset target"));
    const auto self = *this;
    co_await runGit(self, std::move(arguments), Options { .overridesRepositoryPrograms = true }, std::move(stop));
}

Task<> GitRepository::mergeFastForwardOnly(std::string target, std::stop_token stop) const
{
    std::vector<std::string> arguments { "merge", "--ff-only", validatedOperand(target, "merge target") };
    const auto self = *this;
    co_await runGit(self, std::move(arguments), Options { .overridesRepositoryPrograms = true }, std::move(stop));
}

Task<> GitRepository::cleanUntrackedFiles(std::stop_token stop) const
{
    std::vector<std::string> arguments { "clean", "-fd" };
    co_await run(std::move(arguments), std::move(stop));
}

Task<> GitRepository::updateRef(std::string name, std::string target, std::stop_token stop) const
{
    auto validName = validatedOperand(name, "ref name");
    auto validTarget = validatedOperand(target, "ref target");
    std::vector<std::string> arguments { "update-ref", validName, validTarget };
    co_await run(std::move(arguments), std::move(stop));
}

Task<> GitRepository::deleteRef(std::string name, std::stop_token stop) const
{
    std::vector<std::string> arguments { "update-ref", "-d", validatedOperand(name, "ref name") };
    // Deleting a ref that is not there changes nothing, and a turn deletes one that nearly
    // never is.
    if (!stop.stop_requested() && GitRefFiles::isCertainlyAbsent(m_directoryURL, arguments.back()))
        co_return;
    co_await run(std::move(arguments), std::move(stop));
}

Task<> GitRepository::clone(std::string url, std::stop_token stop) const
{
    auto validURL = validatedOperand(url, "clone URL");
    // The header lines go along with a clone; only http and https keep them to one origin.
    if (!originOf(validURL))
        throw GitError::invalidArgument("clone URL must be an http or https URL");
    auto self = *this;
    if (self.httpHeaderOrigin.empty())
        self.httpHeaderOrigin = originOf(validURL).value_or("");
    // The empty helper resets git's list, so later runs here use no helper from the user's or
    // the system's configuration: the header lines are the only credentials.
    std::vector<std::string> arguments { "clone", "--config", "credential.helper=", "--", validURL, "." };
    co_await runGit(self, std::move(arguments), Options { .talksToRemote = true }, std::move(stop));
}

Task<> GitRepository::push(std::string remote, std::string refspec, PushOptions options, std::stop_token stop) const
{
    auto validRemote = validatedOperand(remote, "push remote");
    auto validRefspec = validatedOperand(refspec, "push refspec");
    if (!httpHeaders.empty() && httpHeaderOrigin.empty())
        throw GitError::invalidArgument("httpHeaderOrigin must not be empty");
    if (options.setUpstream && pinnedRemote && validRemote == pinnedRemote->name)
        throw GitError::invalidArgument("a push to the pinned remote takes no upstream");
    auto [target, pins] = remoteTarget(validRemote);
    std::vector<std::string> arguments { "push" };
    if (options.force)
        arguments.push_back("--force");
    if (options.forceWithLease)
        arguments.push_back("--force-with-lease=" + validatedOperand(*options.forceWithLease, "push lease"));
    if (options.setUpstream)
        arguments.push_back("--set-upstream");
    arguments.push_back(std::move(target));
    arguments.push_back(validRefspec);
    const auto self = *this;
    co_await runGit(self, std::move(arguments), Options { .talksToRemote = true, .overridesRepositoryPrograms = true }, std::move(stop),
        std::move(pins));
}

Task<> GitRepository::fetch(std::string remote, std::stop_token stop) const
{
    auto [target, pins] = remoteTarget(validatedOperand(remote, "fetch remote"));
    std::vector<std::string> arguments { "fetch", std::move(target) };
    if (!httpHeaders.empty() && httpHeaderOrigin.empty())
        throw GitError::invalidArgument("httpHeaderOrigin must not be empty");
    const auto self = *this;
    co_await runGit(self, std::move(arguments), Options { .talksToRemote = true, .overridesRepositoryPrograms = true }, std::move(stop),
        std::move(pins));
}

Task<> GitRepository::addRemote(std::string name, std::string url, std::stop_token stop) const
{
    auto validName = validatedOperand(name, "remote name");
    auto validURL = validatedOperand(url, "remote URL");
    std::vector<std::string> arguments { "remote", "add", validName, validURL };
    co_await run(std::move(arguments), std::move(stop));
}

Task<> GitRepository::setRemoteURL(std::string name, std::string url, std::stop_token stop) const
{
    auto validName = validatedOperand(name, "remote name");
    auto validURL = validatedOperand(url, "remote URL");
    std::vector<std::string> arguments { "remote", "set-url", validName, validURL };
    co_await run(std::move(arguments), std::move(stop));
}

Task<> GitRepository::mergeBaseIsAncestor(std::string ancestor, std::string descendant, std::stop_token stop) const
{
    auto validAncestor = validatedOperand(ancestor, "ancestor");
    auto validDescendant = validatedOperand(descendant, "descendant");
    std::vector<std::string> arguments { "merge-base", "--is-ancestor", validAncestor, validDescendant };
    co_await run(std::move(arguments), std::move(stop));
}

Task<bool> GitRepository::isAncestor(std::string ancestor, std::string descendant, std::stop_token stop) const
{
    try {
        co_await mergeBaseIsAncestor(std::move(ancestor), std::move(descendant), std::move(stop));
    } catch (const GitError&) {
        co_return false;
    }
    co_return true;
}

} // namespace vorlix
