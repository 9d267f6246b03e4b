#pragma once

#include "Base/Async/Task.h"
#include "Base/Process/Process.h"
#include "Foundation/Git/GitCommit.h"
#include "Foundation/Git/GitError.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace vorlix {

// The choices of GitRepository's checkout, add and push (outside the class, so that "= {}" can
// be their default there).
struct GitCheckoutOptions {
    // "-B": create the branch, or reset it when it exists.
    bool createOrReset = false;
    // Only with createOrReset.
    std::optional<std::string> startPoint {};
    bool detach = false;
};
struct GitAddOptions {
    bool all = false; // "-A"
    bool force = false; // "-f"
    // "--ignore-errors": a file git cannot take (a name it refuses, one it cannot read) stays
    // out of the index and the others go in; add then answers false instead of failing.
    bool ignoreErrors = false;
};
struct GitPushOptions {
    bool force = false;
    bool setUpstream = false;
    // "--force-with-lease=<ref>:<expected commit>": replaces the remote ref only while it still
    // holds the commit the caller last saw.
    std::optional<std::string> forceWithLease {};
};

// A remote whose fetches and pushes go to `url` whatever the repository's configuration says of
// it: its URLs, push URLs and fetch refspecs, and every URL rewrite ("insteadOf",
// "pushInsteadOf"). Fetched branches land under "refs/remotes/<name>/", as git's default
// refspec puts them, and a push moves those refs as it moves a configured remote's.
struct GitPinnedRemote {
    std::string name;
    std::string url;
    bool operator==(const GitPinnedRemote&) const = default;
};

// Every git operation of the system: one git child per call, in the repository's working
// directory, never through a shell. The repository's own files are written by agents, some of
// them sandboxed, so nothing in them may make our git runs start a program or send the
// credentials elsewhere: each run disables hooks and fsmonitor, ignores repository-locating
// variables inherited from our own environment, and overrides at command scope every key
// through which the repository's configuration (or its attributes) could name a program;
// the user's own global and system configuration still applies, except that where the
// credentials go (proxies, certificate checks, remote URLs) only the system's configuration and
// our environment's proxy decide: the user's global files are the agents' to write too. No run
// descends into a submodule: a git started there would read the submodule's own configuration
// and attributes, out of reach of those overrides, so submodules are compared by their recorded
// commit only.
// Credential header lines travel through git's environment (never its command line, which other
// local users can read), go only to their origin, and their values never appear in an error;
// header lines for this machine's local service wait until it has proved itself
// (ProvenService) and fail with ProvenService::NotProven when it does not.
// Every failure is a GitError; a stop kills git with everything it started and ends in
// CancelledError.
// A plain value: copy it freely, share it between threads; it neither locks nor orders calls
// on one folder. Its coroutines work on a copy of it, so the value may go before they end.
class GitRepository {
public:
    enum class GPGSign { inherit, enabled, disabled };

    using CheckoutOptions = GitCheckoutOptions;
    using AddOptions = GitAddOptions;
    using PushOptions = GitPushOptions;
    using PinnedRemote = GitPinnedRemote;

    // The folder is kept in normal form ("." and ".." resolved, no symbolic links followed).
    explicit GitRepository(
        std::filesystem::path directoryURL, std::vector<std::string> httpHeaders = {}, std::string httpHeaderOrigin = {});

    const std::filesystem::path& directoryURL() const { return m_directoryURL; }
    // Complete header lines ("Authorization: Basic …") sent on clone, fetch and push.
    std::vector<std::string> httpHeaders;
    // The one origin ("https://host" or "https://host:port") the header lines go to, whatever
    // URL the repository's configuration names or a server redirects to. Empty: a clone sends
    // them to the origin of the URL it clones; a fetch or push with header lines refuses to run.
    std::string httpHeaderOrigin;
    // The remote that fetch and push, given its name, reach only at its URL; none: every remote
    // is reached where the repository's configuration sends it.
    std::optional<PinnedRemote> pinnedRemote;
    // A clone, fetch or push that moves less than a byte a second for this long fails.
    std::chrono::seconds transferStallTime { 60 };

    // Runs git with the arguments (no leading "git") and hands back its standard output whole.
    // Throws launchFailed or commandFailed. Stopping kills git and throws CancelledError.
    // It gets the switches of every run but does not read the repository's configuration
    // first: a command that can run filter drivers or sign belongs in an operation below.
    Task<std::string> run(std::vector<std::string> arguments, std::stop_token stop = {}) const;

    // The value trimmed; throws invalidArgument "<name> must not be empty" when nothing is left.
    static std::string validatedArgument(const std::string& value, const std::string& name);
    // "scheme://host[:port]" of an http or https URL (scheme and host in lower case, a default
    // port left out); nothing for any other text.
    static std::optional<std::string> originOf(const std::string& url);

    // Set-up and configuration.
    Task<bool> isInsideWorkTree(std::stop_token stop = {}) const;
    Task<std::filesystem::path> topLevelDirectory(std::stop_token stop = {}) const;
    Task<> initializeRepository(std::stop_token stop = {}) const;
    Task<> initializeIfNeeded(bool requireTopLevel, std::stop_token stop = {}) const;
    Task<std::optional<std::string>> configValue(std::string key, std::stop_token stop = {}) const;
    Task<> setConfigValue(std::string key, std::string value, std::stop_token stop = {}) const;
    Task<> unsetConfigValue(std::string key, std::stop_token stop = {}) const;
    Task<std::string> localUserName(std::stop_token stop = {}) const;
    Task<std::string> localUserEmail(std::stop_token stop = {}) const;
    Task<> setUserName(std::string name, std::stop_token stop = {}) const;
    Task<> setUserEmail(std::string email, std::stop_token stop = {}) const;
    Task<> setUserIdentity(std::string name, std::string email, std::stop_token stop = {}) const;

    // History, refs and the index.
    Task<std::string> revParseVerify(std::string object, std::stop_token stop = {}) const;
    Task<std::string> branch(bool showCurrent, std::stop_token stop = {}) const;
    Task<std::string> symbolicRef(std::string name, bool shortName, std::stop_token stop = {}) const;
    // Without text conversion or external diff programs.
    Task<std::string> show(std::string object, std::stop_token stop = {}) const;
    Task<std::vector<std::string>> stagedFileNames(std::stop_token stop = {}) const;
    Task<bool> isWorkingTreeClean(std::stop_token stop = {}) const;
    // Newest first. Subjects longer than logSubjectWidth columns come cut (ending in "..").
    Task<std::vector<GitCommit>> log(std::optional<int> maxCount, std::vector<std::string> revisions, std::stop_token stop = {}) const;
    Task<> checkout(std::string target, CheckoutOptions options = {}, std::stop_token stop = {}) const;
    Task<> createBranchIfMissing(std::string name, std::stop_token stop = {}) const;
    // True when every file was added; false only with ignoreErrors, when git left some out.
    Task<bool> add(std::vector<std::string> paths, AddOptions options = {}, std::stop_token stop = {}) const;
    // The paths whose working-tree state the index does not hold, in git's order: untracked
    // files (not the ignored ones) and changes not staged. A submodule counts by its recorded
    // commit.
    Task<std::vector<std::string>> unstagedPaths(std::stop_token stop = {}) const;
    Task<> commit(std::string message, bool allowEmpty, GPGSign gpgSign, std::stop_token stop = {}) const;
    Task<> reset(std::string target, bool hard, std::stop_token stop = {}) const;
    // "merge --ff-only": moves the checked-out branch forward to the target, and refuses (a
    // commandFailed) where that would need a merge commit or overwrite uncommitted edits.
    Task<> mergeFastForwardOnly(std::string target, std::stop_token stop = {}) const;
    Task<> cleanUntrackedFiles(std::stop_token stop = {}) const;
    Task<> updateRef(std::string name, std::string target, std::stop_token stop = {}) const;
    Task<> deleteRef(std::string name, std::stop_token stop = {}) const;

    // Remotes: these send the header lines, over http and https only. A clone URL of any
    // other kind (a path, file://, ext::) is refused before git runs. A push to the pinned
    // remote takes no setUpstream (git would record the one-run name it is reached by).
    Task<> clone(std::string url, std::stop_token stop = {}) const;
    Task<> push(std::string remote, std::string refspec, PushOptions options = {}, std::stop_token stop = {}) const;
    Task<> fetch(std::string remote, std::stop_token stop = {}) const;
    Task<> addRemote(std::string name, std::string url, std::stop_token stop = {}) const;
    Task<> setRemoteURL(std::string name, std::string url, std::stop_token stop = {}) const;
    Task<> mergeBaseIsAncestor(std::string ancestor, std::string descendant, std::stop_token stop = {}) const;
    // Never throws but for a stop: false on every failure.
    Task<bool> isAncestor(std::string ancestor, std::string descendant, std::stop_token stop = {}) const;

    // The output of a log run in the record format `log` asks for (either of the two), commits in
    // output order, each subject cut to logSubjectWidth. Throws unexpectedOutput naming the
    // command and the first malformed record.
    static std::vector<GitCommit> parseLog(const std::string& output, const std::vector<std::string>& command);
    // Strict ISO 8601 with or without fractional seconds, with an offset or "Z".
    static std::optional<Date> parseCommitDate(const std::string& text);

    // The width in columns subjects are cut to, as git's "%<(256,trunc)" cuts them, so that one
    // huge subject cannot blow up a page of history. parseLog cuts them.
    static constexpr int logSubjectWidth = 256;
    // The columns a subject takes as the cut counts them: git's widths, none for colour escapes
    // and control characters, and one for each byte of broken UTF-8.
    static std::size_t logSubjectColumns(std::string_view subject);
    // The record format of `log`: ID, committer date, subject.
    static constexpr const char* logFormat = "--pretty=format:%H%x1f%cI%x1f%s%x1e";
    // The same for the pages of a history too long for one run, which git cuts to the width (and
    // pads to it) so that a page's size is bounded by its number of commits.
    static constexpr const char* pagedLogFormat = "--pretty=format:%H%x1f%cI%x1f%<(256,trunc)%s%x1e";

private:
    struct Options {
        // A clone, fetch or push: the stall limit applies, and the header lines go with it to
        // httpHeaderOrigin (with none, nowhere).
        bool talksToRemote = false;
        // Runs that can start a program the repository's configuration names (filter drivers,
        // signing programs, transports) read that configuration first to override it.
        bool overridesRepositoryPrograms = false;
        std::size_t outputLimit = Process::defaultOutputLimit;
        // Output over the cap throws PageTooLarge instead of launchFailed, for a paged reader.
        bool overflowIsPageTooLarge = false;
    };
    // Kept trivially destructible: g++ 12 destroys a braced temporary of a co_await expression
    // twice.
    static_assert(std::is_trivially_destructible_v<Options>);
    struct PageTooLarge { };
    using ConfigPairs = std::vector<std::pair<std::string, std::string>>;

    // Static over a copy of the repository, so a caller's temporary may go at once.
    // `pinned` are command-scope pairs of this run alone, after the repository overrides.
    static Task<std::string> runGit(
        GitRepository self, std::vector<std::string> arguments, Options options, std::stop_token stop, ConfigPairs pinned = {});
    // Index paths (relative to the working directory) of the submodules the pathspec reaches;
    // every entry of the index for an empty one.
    static Task<std::vector<std::string>> submodulePaths(GitRepository self, std::vector<std::string> pathspec, std::stop_token stop);
    // "submodule.<name>.ignore" = "dirty" for every submodule name .gitmodules knows (in the
    // working tree, the index or HEAD): that key outranks diff.ignoreSubmodules.
    static Task<ConfigPairs> submoduleIgnorePins(GitRepository self, std::stop_token stop);
    // The command-scope values that take the place of the keys the repository sets that name a
    // program or steer where the credentials go (read with `git config`, which runs nothing, and
    // reused while no file that read depends on has changed: GitConfigurationCache). A failure of
    // that read is reported as one of the command it guards.
    static Task<ConfigPairs> repositoryOverrides(GitRepository self, std::vector<std::string> command, std::stop_token stop);
    // What a fetch or push names for `remote`, and the command-scope pairs that go with it: the
    // remote itself, or for the pinned one a name made for this run and the pairs that send it
    // to the pinned URL.
    std::pair<std::string, ConfigPairs> remoteTarget(const std::string& remote) const;
    // The environment of every git run (see the class comment).
    Process::Environment gitEnvironment(const Options& options, const ConfigPairs& overrides) const;
    // Header values and URL credentials taken out of text git wrote.
    std::string redacted(std::string text) const;
    // An argument from outside that git could read as an option.
    static std::string validatedOperand(const std::string& value, const std::string& name);
    static Task<std::vector<GitCommit>> pagedLog(
        GitRepository self, std::optional<int> maxCount, std::vector<std::string> revisions, std::stop_token stop);

    std::filesystem::path m_directoryURL;
};

} // namespace vorlix
