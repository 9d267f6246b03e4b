#pragma once

#include "Base/Async/Task.h"
#include "Base/Core/Error.h"
#include "Base/Core/UUID.h"
#include "Base/Process/Process.h"
#include "BuildPipeline/Build/AppBundle.h"
#include "BuildPipeline/Build/BuildSettings.h"
#include "Service/Deploy/DevelopmentSigningCredentials.h"
#include "Base/Text/SharedText.h"
#include "Foundation/LogParser/Diagnostic.h"
#include "Simulator/Models/Device.h"
#include "XcodeProject/BaseProject/BaseProject.h"
#include "XcodeProject/XcodeProjectImport/ImportedXcodeProject.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

namespace vorlix {

// Builds projects with xcodebuild: what a request builds, the argument list of a run, the run
// itself and what comes back of it. An executor builds one request at a time: a newer build
// supersedes the one running, which then ends as cancelled whatever its tool did. Its products
// and derived-data folders are its own and kept between builds, so later builds are
// incremental. Used on the main thread; its builds may outlive it and then change nothing.
class XcodebuildExecutor {
public:
    // What one xcodebuild run printed.
    struct Logs {
        // Standard output and standard error as the run captured them. The diagnostics whose
        // messages stand in one of them as they are share its memory.
        SharedText standardOutput;
        SharedText standardError;
        // The log parser's display text of the two streams.
        std::optional<std::string> formattedOutput;
        std::vector<Diagnostic> diagnostics;

        // The two streams, the non-empty ones joined by one line feed. Joined when asked rather
        // than when the run ends: a real build writes to both, copying its many megabytes of
        // standard error cost more than parsing them, and only a log without a summary is shown
        // whole.
        SharedText output() const;

        bool operator==(const Logs&) const = default;
    };

    // A failure of the executor; displayDescription() is the text the user sees.
    class ExecutorError : public Error {
    public:
        enum class Case { buildFailed, failedToExecuteXcodebuild, failedToGenerateXcodeProject, builtAppNotFound, genericError, cancelled };

        static ExecutorError buildFailed(Logs logs);
        static ExecutorError failedToExecuteXcodebuild(std::string reason);
        static ExecutorError failedToGenerateXcodeProject(std::string error);
        static ExecutorError builtAppNotFound(std::string path, Logs logs);
        static ExecutorError genericError(std::string text);
        static ExecutorError cancelled();

        Case errorCase() const { return m_case; }
        // The reason, error text, path or generic text of the case; empty for the others.
        const std::string& text() const { return m_text; }
        // The logs of buildFailed and builtAppNotFound.
        const std::optional<Logs>& logs() const { return m_logs; }
        std::string description() const override;

        // The log text shown with the failure: the formatted output, else the plain output
        // when it is not blank; for a missing app its location where both give nothing.
        std::optional<std::string> buildLog() const;

    private:
        // The stop case carries a CancelledError, so that isCancellation() knows it.
        ExecutorError(Case kind, std::string text, std::optional<Logs> logs)
            : Error(kind == Case::cancelled ? std::make_exception_ptr(CancelledError()) : nullptr)
            , m_case(kind)
            , m_text(std::move(text))
            , m_logs(std::move(logs))
        { }
        Case m_case;
        std::string m_text;
        std::optional<Logs> m_logs;
    };

    // What one xcodebuild run builds.
    struct ResolvedBuildInput {
        ImportedXcodeProject::Container container;
        std::string schemeName;
        // The built product's file name inside the products folder.
        std::string fullProductName;
        std::string bundleID;
        std::optional<std::string> deploymentTarget;
        // Their usage texts go to the app's Info.plist as build settings.
        std::vector<BaseProject::Capability> capabilityOverrides;
        // Only projects generated from code have their version, identity and deployment
        // target set from the command line; a folder or imported project keeps its own.
        bool applyProjectOverrides = false;
        // The temporary workspace generation wrote, removed when the build ends.
        std::optional<std::filesystem::path> workspaceURLToDelete;

        bool operator==(const ResolvedBuildInput&) const = default;

        // What the request builds: a project generated from its code or folder into a fresh
        // temporary workspace, or the chosen runnable target of an imported project. Throws
        // ExecutorError: failedToGenerateXcodeProject, or genericError for an imported
        // project without a runnable target.
        static ResolvedBuildInput resolve(const BuildSettings& settings);
    };

    struct BuildResult {
        AppBundle appBundle;
        Logs logs;
        bool operator==(const BuildResult&) const = default;
    };

    struct State {
        enum class Kind { building, error, ready };
        Kind kind = Kind::ready;
        // The failure of the last current build, for `error`.
        std::optional<ExecutorError> error;
    };

    XcodebuildExecutor();
    ~XcodebuildExecutor();
    XcodebuildExecutor(const XcodebuildExecutor&) = delete;
    XcodebuildExecutor& operator=(const XcodebuildExecutor&) = delete;

    // Builds the request, superseding any build still running. Throws ExecutorError; a
    // superseded or cancelled build (a stop included) throws cancelled. Without a folder the
    // user's temporary folder holds the products and derived data.
    Task<BuildResult> build(BuildSettings settings, std::optional<std::filesystem::path> buildDirectoryURL = std::nullopt, std::stop_token stop = {});
    // Stops the running build, whose caller gets cancelled, and drops a stored failure.
    void cancel();

    State state() const;
    const std::optional<BuildResult>& lastResult() const;
    const std::optional<Logs>& lastLogs() const;
    const UUID& activeBuildID() const;
    const std::string& buildScopeKey() const { return m_buildScopeKey; }
    // The output of the last logs, one entry per non-empty line.
    std::vector<std::string> lastLogLines() const;
    // The lines of an output: split at every Unicode line break (CR LF as one), empty ones dropped.
    static std::vector<std::string> outputLines(std::string_view output);

    // How long a build waits for the tool of the build it superseded to end: both use the same
    // folders, so running at once would fail on the locked build database or mix products.
    static constexpr std::chrono::seconds supersededBuildWait { 15 };

    // The bundle identifier a request builds: its own, else an imported project's runnable
    // target's, else a folder's primary one, else "app.vorlix.deploy." and the project's
    // identifier.
    static std::string bundleIdentifier(const BuildSettings& settings);
    // The name in the built-products cache of what a build of a clean git tree produces; none
    // for code, a tree with changes, an unknown Xcode or SDK, or any failure.
    static Task<std::optional<std::string>> buildInputKey(BuildSettings settings, ResolvedBuildInput input, std::stop_token stop = {});
    // The JSON text the key hashes, from the values read for it.
    static std::string buildInputKeyText(const BuildSettings& settings, const ResolvedBuildInput& input, const std::string& commit,
        const std::string& xcodeVersion, const std::string& sdkBuildVersion);

    enum class ArchivePlatform { iOS, macOS };

    struct BuildAction {
        std::filesystem::path buildProductsDir;
        BuildSettings::Destination destination;
    };
    struct ArchiveAction {
        std::filesystem::path archivePath;
        std::string buildNumber;
        ArchivePlatform platform;
    };
    using Action = std::variant<BuildAction, ArchiveAction>;

    struct ArgumentInput {
        ImportedXcodeProject::Container container;
        std::string schemeName;
        std::string bundleID;
        std::string deploymentTarget;
        std::vector<BaseProject::Capability> capabilityOverrides;
        bool applyProjectOverrides = false;
        std::string marketingVersion;
        std::optional<Device::Family> deviceFamily;
        std::optional<std::string> signingTeamID;
        std::filesystem::path derivedDataPath;
        Action action;
    };

    // The whole command line after the tool's name, one element per argument.
    static std::vector<std::string> xcodebuildArguments(const ArgumentInput& input);

    // "INFOPLIST_KEY_<key>=<message>" for every Info.plist key of every capability, in order,
    // the message on one line with its double quotes escaped.
    static std::vector<std::string> capabilityBuildSettings(const std::vector<BaseProject::Capability>& capabilities);

    // Each stream is kept up to this many bytes; the rest of a longer one is read and dropped
    // while the tool runs on, so a long log never fails a build.
    static constexpr std::size_t outputLimit = 16 * 1024 * 1024;

    struct RunResult {
        Process::ExitStatus status;
        Logs logs;
    };

    // Runs the active Xcode's xcodebuild (found by name, DEVELOPER_DIR set) with the arguments
    // and returns how it ended with its logs; a failing status is no error here. Throws
    // ExecutorError: failedToExecuteXcodebuild when it cannot be run, cancelled when stopped.
    static Task<RunResult> runXcodebuild(std::vector<std::string> arguments, std::stop_token stop = {});
    // The logs of a run from the two streams it captured, which they take over: the diagnostics
    // share the streams rather than copy out the lines they stand in (on a standard error full
    // of them, nearly every line).
    static Logs logsOfRun(std::string standardOutput, std::string standardError);

    // What an App Store upload is made from.
    struct ArchiveInput {
        std::filesystem::path projectDirectoryURL;
        // The scheme archived.
        std::string projectName;
        std::string bundleID;
        std::string version;
        std::string buildNumber;
        // Only the profile's team and the App Store Connect key are read.
        DevelopmentSigningCredentials signing;
        std::vector<BaseProject::Capability> capabilities;
        std::string minOSVersion;
        ArchivePlatform platform = ArchivePlatform::iOS;
    };

    // Generates a distribution copy of the project, archives it in Release and exports it for
    // App Store Connect with cloud-managed signing under the caller's API key; answers the
    // exported ".ipa" (iOS) or ".pkg" (macOS) inside a new output folder, the only item of the
    // run left in the temporary folder. Throws ExecutorError; a stop is cancelled. Leaves no
    // executor's state touched.
    static Task<std::filesystem::path> archiveAndExport(ArchiveInput input, std::stop_token stop = {});
    // The ExportOptions property list of an upload for the team.
    static std::string exportOptionsText(const std::string& teamID);

    // Makes a distribution workspace of a Mac app fit for the Mac App Store: every property
    // list gets an application category, the entitlements switch on the sandbox with outgoing
    // network access (a new "VorlixMacDistribution.entitlements" when there are none, whose path
    // is the answer), and every app icon set gets its 512x512@2x Mac image. Edits only the
    // workspace; throws ExecutorError (genericError) when a file it writes or an icon set's
    // contents cannot be written or read.
    static Task<std::optional<std::string>> prepareMacDistribution(std::filesystem::path workspace, std::stop_token stop = {});
    // Runs "/usr/libexec/PlistBuddy -c COMMAND PATH" to its end. A refusal, a failure or a
    // missing tool is no error here: the commands are chosen so that a refused one changes
    // nothing that matters. Only a stop is thrown (as CancelledError).
    static Task<> runPlistBuddy(std::string command, std::string path, std::stop_token stop = {});
    // Adds the Mac 512x512@2x image to an icon set's "Contents.json" unless it has one, named
    // as the set's first named image. A file that is not an icon set's JSON is left alone.
    static void ensureMacAppIconEntry(const std::filesystem::path& contentsURL);
    // The files below a folder that a Mac distribution edits, in the walk's order; hidden files
    // and folders are passed over, package contents are entered.
    static std::vector<std::filesystem::path> plistFiles(const std::filesystem::path& folder);
    static std::vector<std::filesystem::path> entitlementsFiles(const std::filesystem::path& folder);
    static std::vector<std::filesystem::path> appIconSetContentsFiles(const std::filesystem::path& folder);
    static constexpr std::string_view macDistributionEntitlementsFileName = "VorlixMacDistribution.entitlements";

    // Apps built before, one folder per build-input key under the user's caches folder, shared
    // by every executor and never cleaned up. Neither operation reports a failure: a build
    // goes on without the cache.
    //
    // The entry folder of a key; absent when the key is not a single folder name.
    static std::optional<std::filesystem::path> cachedBuildURL(std::string_view key);
    // Copies the key's app into `appLocation`; true when it now holds that copy, and then
    // nothing half-copied is left there on failure.
    static bool restoreCachedBuild(std::string_view key, std::string_view fullProductName, const std::filesystem::path& appLocation);
    // Replaces the key's entry by a copy of `builtApp`, staged beside it first so that a reader
    // sees the old entry or the new one, never a part of either.
    static void storeBuildInCache(std::string_view key, std::string_view fullProductName, const std::filesystem::path& builtApp);

private:
    struct Shared;
    struct RunningBuild;
    static Task<BuildResult> awaitBuild(std::shared_ptr<Shared> shared, std::shared_ptr<RunningBuild> running, UUID identity, std::stop_token stop);
    static Task<BuildResult> buildWork(BuildSettings settings, std::optional<std::filesystem::path> buildDirectoryURL, std::string scope,
        std::shared_ptr<RunningBuild> superseded, std::stop_token stop);
    static void cancel(Shared& shared);

    std::shared_ptr<Shared> m_shared;
    std::string m_buildScopeKey;
};

} // namespace vorlix
