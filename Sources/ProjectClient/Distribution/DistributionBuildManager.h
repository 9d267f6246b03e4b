#pragma once

#include "ProjectClient/Distribution/LocalBuildRecord.h"
#include "Base/Async/Task.h"
#include "Base/Async/TaskHandle.h"
#include "Base/Core/Date.h"
#include "Base/Process/Process.h"
#include "BuildPipeline/Build/BuildProject.h"
#include "Service/Deploy/DevelopmentSigningCredentials.h"
#include "Service/Session/ObservedField.h"
#include "Service/Session/VorlixClient.h"
#include "Service/Transport/APIClient.h"

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

namespace vorlix {

// Turns an agent project into builds on App Store Connect: for each platform the project
// declares, asks App Store Connect (through the bundled `asc` tool) for the next build number,
// archives and exports the app with Xcode and uploads the package. Every attempt ends in a
// LocalBuildRecord, added to the project's history (newest first, kept on disk) and reported
// to the service. While a run goes, its progress is published in the observed fields below.
//
// One manager per project's client state. Main thread only. Every field is observed: a write
// of an equal value tells nobody, except the history, whose every insertion is told.
class DistributionBuildManager : public QObject {
public:
    class Status {
    public:
        struct Idle {
            bool operator==(const Idle&) const = default;
        };
        struct Preparing {
            bool operator==(const Preparing&) const = default;
        };
        struct Archiving {
            bool operator==(const Archiving&) const = default;
        };
        struct Uploading {
            bool operator==(const Uploading&) const = default;
        };
        struct Completed {
            bool operator==(const Completed&) const = default;
        };
        struct UploadFailed {
            std::string text;
            bool operator==(const UploadFailed&) const = default;
        };
        // The run was refused; the text says why.
        struct Failed {
            std::string text;
            bool operator==(const Failed&) const = default;
        };
        using Value = std::variant<Idle, Preparing, Archiving, Uploading, Completed, UploadFailed, Failed>;
        Value value;

        Status(Value v = Idle {}) : value(std::move(v)) { }
        static Status idle() { return Status(Idle {}); }
        static Status preparing() { return Status(Preparing {}); }
        static Status archiving() { return Status(Archiving {}); }
        static Status uploading() { return Status(Uploading {}); }
        static Status completed() { return Status(Completed {}); }
        static Status uploadFailed(std::string text) { return Status(UploadFailed { std::move(text) }); }
        static Status failed(std::string text) { return Status(Failed { std::move(text) }); }

        bool isIdle() const { return std::holds_alternative<Idle>(value); }
        // The text of uploadFailed or failed; none for the other cases.
        std::optional<std::string> text() const;

        bool operator==(const Status&) const = default;
    };

    using Platform = LocalBuildRecord::Platform;
    using ASCCredentials = DevelopmentSigningCredentials::ASCCredentials;

    // Texts of the run's refusals and early failures.
    static constexpr const char* agentOnlyText = "Distribution builds are only supported for agent projects.";
    static constexpr const char* uploadToolNotFoundText = "Upload tool not found. Try updating Vorlix.";

    DistributionBuildManager();
    ~DistributionBuildManager() override;
    DistributionBuildManager(const DistributionBuildManager&) = delete;
    DistributionBuildManager& operator=(const DistributionBuildManager&) = delete;

    // The stage of the run in progress; idle between runs, failed when a run was refused.
    const ObservedField<Status>& status() const { return m_status; }
    // The marketing version of the run in progress.
    const ObservedField<std::optional<std::string>>& version() const { return m_version; }
    // The build number of the platform being built, once App Store Connect gave it.
    const ObservedField<std::optional<std::int64_t>>& buildNumber() const { return m_buildNumber; }
    // When the run started, then when the current platform's build started.
    const ObservedField<std::optional<Date>>& buildStartedAt() const { return m_buildStartedAt; }
    const ObservedField<std::optional<Platform>>& currentPlatform() const { return m_currentPlatform; }
    // Newest first.
    const ObservedField<std::vector<LocalBuildRecord>, FieldWrites::notifyAlways>& buildHistory() const { return m_buildHistory; }
    const ObservedField<bool>& hasLoadedHistory() const { return m_hasLoadedHistory; }
    // The task of the most recently started run; kept after it ends. Null before the first.
    const std::shared_ptr<TaskHandle>& buildTask() const { return m_buildTask; }

    // Cancels the run in progress, if any, and starts a new one over copies of the arguments;
    // returns at once. The session is read when the run starts: its client is copied, so a
    // run or a report that outlives the session still has what it talks through.
    void startBuild(BuildProject project, VorlixClient::Session& session);
    // Status idle and no version, build number, start time or platform. The history, the
    // task and hasLoadedHistory are left alone.
    void resetCurrentBuild();

    // The history file of an agent project: the Library folder, "Vorlix", "DistributeBuilds",
    // the identifier plus ".json". None for an identifier that is not a single path component.
    // Touches no disk.
    static std::optional<std::filesystem::path> recordsFileURL(const std::string& projectID);
    // Reads the history once per manager; a missing or unreadable file gives an empty one.
    void loadHistory(const std::string& projectID);
    // Writes the whole list atomically; a failure prints one line and changes nothing.
    void saveHistory(const std::vector<LocalBuildRecord>& records, const std::string& projectID);

    // The marketing version declared by the application target of the folder's
    // "Project.json"; none when it declares none or cannot be read. Never fails.
    static std::optional<std::string> marketingVersion(const std::filesystem::path& projectDirectory);

    // The App Store Connect tool of the bundle ("riviza-zover/bin/asc" under the resources);
    // none without resources or when it is not an executable file.
    static std::optional<std::filesystem::path> locateUploadTool();
    // Exactly the key, its issuer, ASC_BYPASS_KEYCHAIN=1, HOME and a fixed PATH: nothing of
    // ours is inherited. The private key travels only here, never in arguments or logs.
    static Process::Environment toolEnvironment(const ASCCredentials& credentials);
    // "builds next-build-number": the next build number free for the version. Fails with the
    // tool's error text, a JSON decoding error, or "Invalid build number: " and the value.
    static Task<std::int64_t> fetchNextBuildNumber(std::string appID, std::string version, Platform platform, ASCCredentials credentials,
        std::filesystem::path toolPath, std::stop_token stop = {});
    // "builds upload" of the exported package (".ipa" for iOS, ".pkg" for macOS).
    static Task<> uploadBuild(std::string appID, std::string version, std::int64_t buildNumber, Platform platform,
        std::filesystem::path packageURL, ASCCredentials credentials, std::filesystem::path toolPath, std::stop_token stop = {});
    // "IOS" or "MAC_OS".
    static std::string platformArgument(Platform platform);

    // The text recorded for an archive or export failure: the error's text, then its build
    // log (trimmed, at most its last 3000 characters) after a blank line.
    static std::string archiveFailureText(const std::exception_ptr& failure);

private:
    struct Run;
    static Task<> runBuild(QPointer<DistributionBuildManager> self, BuildProject project, AuthenticatedAPIClient client,
        std::uint64_t generation, std::stop_token stop);
    static Task<> buildPlatform(
        QPointer<DistributionBuildManager> self, std::shared_ptr<const Run> run, Platform platform, std::stop_token stop);
    void recordOutcome(const Run& run, std::string version, std::optional<std::int64_t> buildNumber, Date date,
        LocalBuildRecord::Result result, std::optional<Platform> platform);
    void recordEarlyFailure(const Run& run, std::string version, std::string text);
    // A stopped run resets the published state only while no newer run has begun publishing.
    void endStoppedRun(std::uint64_t generation);

    ObservedField<Status> m_status;
    ObservedField<std::optional<std::string>> m_version;
    ObservedField<std::optional<std::int64_t>> m_buildNumber;
    ObservedField<std::optional<Date>> m_buildStartedAt;
    ObservedField<std::optional<Platform>> m_currentPlatform;
    ObservedField<std::vector<LocalBuildRecord>, FieldWrites::notifyAlways> m_buildHistory;
    ObservedField<bool> m_hasLoadedHistory { false };
    std::shared_ptr<TaskHandle> m_buildTask;
    std::uint64_t m_runGeneration = 0;
};

} // namespace vorlix
