#pragma once

#include "Base/Process/Process.h"
#include "Foundation/Git/GitCommit.h"
#include "Foundation/Git/GitError.h"

#include "Base/Async/Task.h"

#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace vorlix {

// Every git operation of the system: one git child per call, in the repository's working
// directory, never through a shell. Each run disables repository hooks and fsmonitor and
// ignores repository-locating variables inherited from our own environment, so that a file
// planted in the project cannot make our own git calls run code, and passes credential
// header lines through git's environment (never its command line, which other local users
// can read). Every failure is a GitError. A plain value: copy it freely, share it between
// threads; it neither locks nor orders calls on one folder.
class GitRepository {
public:
    enum class GPGSign { inherit, enabled, disabled };

    // The folder is kept in normal form ("." and ".." resolved, no symbolic links followed).
    explicit GitRepository(std::filesystem::path directoryURL, std::vector<std::string> httpHeaders = {});

    const std::filesystem::path& directoryURL() const { return m_directoryURL; }
    // Complete header lines ("Authorization: Basic …") sent on clone, fetch and push.
    std::vector<std::string> httpHeaders;

    // Runs git with the arguments (no leading "git") and hands back its standard output whole.
    // Throws launchFailed or commandFailed. Stopping kills git and throws CancelledError.
    Task<std::string> run(std::vector<std::string> arguments, std::stop_token stop = {}) const;

    // The value trimmed; throws invalidArgument "<name> must not be empty" when nothing is left.
    static std::string validatedArgument(const std::string& value, const std::string& name);
    // "-c", "http.extraHeader=<line>" per header line: the arguments as git would be given them,
    // for messages. The run itself passes them through git's environment.
    std::vector<std::string> httpHeaderArguments() const;

    // Set-up and configuration.
    Task<bool> isInsideWorkTree() const;
    Task<std::filesystem::path> topLevelDirectory() const;
    Task<> initializeRepository() const;
    Task<> initializeIfNeeded(bool requireTopLevel) const;
    Task<std::optional<std::string>> configValue(std::string key) const;
    Task<> setConfigValue(std::string key, std::string value) const;
    Task<> unsetConfigValue(std::string key) const;
    Task<std::string> localUserName() const;
    Task<std::string> localUserEmail() const;
    Task<> setUserName(std::string name) const;
    Task<> setUserEmail(std::string email) const;
    Task<> setUserIdentity(std::string name, std::string email) const;

    // History, refs and the index.
    Task<std::string> revParseVerify(std::string object) const;
    Task<std::string> branch(bool showCurrent) const;
    Task<std::string> symbolicRef(std::string name, bool shortName) const;
    Task<std::string> show(std::string object) const;
    Task<std::vector<std::string>> stagedFileNames() const;
    Task<bool> isWorkingTreeClean() const;
    Task<std::vector<GitCommit>> log(std::optional<int> maxCount, std::vector<std::string> revisions) const;
    Task<> checkout(std::string target, bool createOrReset, std::optional<std::string> startPoint, bool detach) const;
    Task<> createBranchIfMissing(std::string name) const;
    Task<> add(bool all, bool force, std::vector<std::string> paths) const;
    Task<> commit(std::string message, bool allowEmpty, GPGSign gpgSign) const;
    Task<> reset(std::string target, bool hard) const;
    Task<> cleanUntrackedFiles() const;
    Task<> updateRef(std::string name, std::string target) const;
    Task<> deleteRef(std::string name) const;

    // Remotes: these send the header lines.
    Task<> clone(std::string url) const;
    Task<> push(std::string remote, std::string refspec, bool force, bool setUpstream) const;
    Task<> fetch(std::string remote) const;
    Task<> addRemote(std::string name, std::string url) const;
    Task<> setRemoteURL(std::string name, std::string url) const;
    Task<> mergeBaseIsAncestor(std::string ancestor, std::string descendant) const;
    // Never throws: false on every failure.
    Task<bool> isAncestor(std::string ancestor, std::string descendant) const;

    // The output of a log run in the record format `log` asks for, commits in output order.
    // Throws unexpectedOutput naming the command and the first malformed record.
    static std::vector<GitCommit> parseLog(const std::string& output, const std::vector<std::string>& command);
    // Strict ISO 8601 with or without fractional seconds, with an offset or "Z".
    static std::optional<Date> parseCommitDate(const std::string& text);

    // The record format of `log`: ID, committer date, subject.
    static constexpr const char* logFormat = "--pretty=format:%H%x1f%cI%x1f%s%x1e";

private:
    enum class Credentials { None, HeaderLines };
    struct Options {
        Credentials credentials = Credentials::None;
        std::size_t outputLimit = Process::defaultOutputLimit;
        // Output over the cap throws PageTooLarge instead of launchFailed, for a paged reader.
        bool overflowIsPageTooLarge = false;
    };
    struct PageTooLarge {};

    Task<std::string> runGit(std::vector<std::string> arguments, Options options, std::stop_token stop = {}) const;
    // The environment of every git run (see the class comment).
    Process::Environment gitEnvironment(Credentials credentials) const;
    // An argument from outside that git could read as an option.
    static std::string validatedOperand(const std::string& value, const std::string& name);
    Task<std::vector<GitCommit>> pagedLog(std::optional<int> maxCount, std::vector<std::string> revisions) const;

    std::filesystem::path m_directoryURL;
};

} // namespace vorlix
