#pragma once

#include "Base/Async/Task.h"
#include "Base/Core/Error.h"
#include "Base/Process/Process.h"
#include "BuildPipeline/Build/BuildSettings.h"
#include "Foundation/LogParser/Diagnostic.h"
#include "Simulator/Models/Device.h"
#include "XcodeProject/BaseProject/BaseProject.h"
#include "XcodeProject/XcodeProjectImport/ImportedXcodeProject.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

namespace vorlix {

// Builds projects with xcodebuild: the argument list of a run, the run itself and what comes
// back of it.
class XcodebuildExecutor {
public:
    // What one xcodebuild run printed.
    struct Logs {
        // Standard output and standard error, the non-empty ones joined by one line feed.
        std::string output;
        // The log parser's display text of the two streams.
        std::optional<std::string> formattedOutput;
        std::vector<Diagnostic> diagnostics;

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
        ExecutorError(Case kind, std::string text, std::optional<Logs> logs)
            : m_case(kind)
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
    };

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

    // Each stream is kept up to this many bytes.
    static constexpr std::size_t outputLimit = 16 * 1024 * 1024;

    struct RunResult {
        Process::ExitStatus status;
        Logs logs;
    };

    // Runs the active Xcode's xcodebuild (found by name, DEVELOPER_DIR set) with the arguments
    // and returns how it ended with its logs; a failing status is no error here. Throws
    // ExecutorError: failedToExecuteXcodebuild when it cannot be run, cancelled when stopped.
    static Task<RunResult> runXcodebuild(std::vector<std::string> arguments, std::stop_token stop = {});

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
};

} // namespace vorlix
