/*
 * Builds a project for distribution and uploads it, platform by platform, while the status fields
 * follow the run. startBuild cancels the run under way and starts runBuild, which gathers the
 * version, signing, deploy app and upload tool into a Run; buildPlatform then takes a platform
 * through build number, archive and upload. recordOutcome puts results into the history, saves it
 * and reports them to the server. A run may outlast the manager, so it holds a QPointer and tests
 * it after each await. The generation number keeps a stopped run from resetting its successor's
 * fields.
 */
#include "ProjectClient/Distribution/DistributionBuildManager.h"

#include "ProjectProtocol/Storage/ProjectStorage.h"
#include "Base/Async/Clock.h"
#include "Base/Async/Detach.h"
#include "Base/JSON/JSONCodec.h"
#include "Base/Logging/Logger.h"
#include "Base/Text/Text.h"
#include "BuildPipeline/Executor/XcodebuildExecutor.h"
#include "Service/Endpoints/DeployEndpoints.h"
#include "Service/Session/Session.h"
#include "Foundation/Utilities/DisplayDescription.h"
#include "XcodeProject/BaseProject/BaseProject.h"
#include "XcodeProject/Generator/XcodeProjectGenerator.h"

#include <fstream>
#include <iterator>

namespace vorlix {

namespace fs = std::filesystem;

namespace {

const Logger& managerLogger()
{
    static const Logger logger("VorlixAppServer", "DistributionBuildManager");
    return logger;
}

// Counted in grapheme clusters, not in bytes.
constexpr std::size_t archiveLogLimit = 3000;

// The failure must be set, since rethrowing a null exception pointer is undefined. Something
// thrown that is not a std::exception has no text of its own and gets the fixed one.
std::string textOf(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return displayDescription(error);
    } catch (...) {
        return "Unknown error";
    }
}

// Stopped runs end without a record, so the executor's own cancelled error has to count here as
// well as a plain cancellation; otherwise a stop during the archive would be filed as a failed
// build.
bool isStopped(const std::exception_ptr& failure)
{
    if (isCancellation(failure))
        return true;
    const auto* executor = findInChain<XcodebuildExecutor::ExecutorError>(failure);
    return executor && executor->errorCase() == XcodebuildExecutor::ExecutorError::Case::cancelled;
}

// A member of another type counts as absent. The pointer leads into `object`, so it holds only
// while that object lives unchanged.
const nlohmann::ordered_json* objectMember(const nlohmann::ordered_json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_object())
        return nullptr;
    return &*it;
}

// An empty string counts as absent too, which lets marketingVersion go on to the next place it
// looks in.
std::optional<std::string> nonEmptyString(const nlohmann::ordered_json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string() || it->get_ref<const std::string&>().empty())
        return std::nullopt;
    return it->get<std::string>();
}

// The result is never empty: iPad or watchOS alone gives iOS, iPhone with macOS gives iOS and then
// macOS, and a project that declares none of these is built for iOS. The order here is the order
// of the builds.
std::vector<DistributionBuildManager::Platform> platformsOf(const SupportedPlatforms& declared)
{
    std::vector<DistributionBuildManager::Platform> platforms;
    if (declared.iPhone || declared.iPad || declared.watchOS)
        platforms.push_back(DistributionBuildManager::Platform::iOS);
    if (declared.macOS)
        platforms.push_back(DistributionBuildManager::Platform::macOS);
    if (platforms.empty())
        platforms.push_back(DistributionBuildManager::Platform::iOS);
    return platforms;
}

// Takes its arguments by value because it runs detached and goes on after recordOutcome has
// returned. A failed report is only logged; the record saved on disk stays as it is.
Task<> reportOutcome(AuthenticatedAPIClient client, ProjectReference project, std::string version, std::optional<std::int64_t> buildNumber,
    std::string status, std::optional<std::string> errorDescription, std::string startedAt)
{
    try {
        co_await reportBuild(std::move(client), std::move(project), std::move(version), buildNumber, std::move(status),
            std::move(errorDescription), std::move(startedAt));
    } catch (const std::exception& failure) {
        managerLogger().error("Failed to report build to server: {}", displayDescription(failure));
    }
}

} // namespace

// What a run has gathered before its platforms are built.
struct DistributionBuildManager::Run {
    BuildProject project;
    AuthenticatedAPIClient client;
    std::string projectID;
    std::uint64_t generation = 0;
    fs::path folder;
    std::string version;
    // Empty until runBuild has fetched them. buildPlatform dereferences `signing` and `app`
    // without a test, so it may run only after runBuild has checked both.
    std::optional<DevelopmentSigningCredentials> signing;
    std::optional<DeployApp> app;
    fs::path tool;
};

std::optional<std::string> DistributionBuildManager::Status::text() const
{
    if (const auto* upload = std::get_if<UploadFailed>(&value))
        return upload->text;
    if (const auto* failed = std::get_if<Failed>(&value))
        return failed->text;
    return std::nullopt;
}

DistributionBuildManager::DistributionBuildManager() = default;

DistributionBuildManager::~DistributionBuildManager()
{
    if (m_buildTask)
        m_buildTask->cancel();
}

void DistributionBuildManager::startBuild(BuildProject project, VorlixClient::Session& session)
{
    if (m_buildTask)
        m_buildTask->cancel();
    // Raised for each run, so that endStoppedRun can tell the current run from one that was
    // replaced.
    const std::uint64_t generation = ++m_runGeneration;
    QPointer<DistributionBuildManager> self(this);
    // The client is taken from the session now, so the run keeps no reference to the session.
    // runBuild receives its arguments by value, which puts them into the coroutine's own frame.
    m_buildTask = std::make_shared<TaskHandle>(
        this, [self, project = std::move(project), client = session.apiClient(), generation](std::stop_token stop) {
            return runBuild(self, project, client, generation, std::move(stop));
        });
}

// Clears what is shown of the running build and leaves the history alone, so a finished build can
// be seen only there.
void DistributionBuildManager::resetCurrentBuild()
{
    m_status.set(Status::idle());
    m_version.set(std::nullopt);
    m_buildNumber.set(std::nullopt);
    m_buildStartedAt.set(std::nullopt);
    m_currentPlatform.set(std::nullopt);
}

// When run 4 is replaced by run 5, run 4 notices its stop late, perhaps after run 5 has set its
// version and status. It then compares 4 with 5 and leaves the fields alone.
void DistributionBuildManager::endStoppedRun(std::uint64_t generation)
{
    if (generation == m_runGeneration)
        resetCurrentBuild();
}

std::optional<std::string> DistributionBuildManager::marketingVersion(const fs::path& projectDirectory)
{
    std::ifstream in(projectDirectory / "Project.json", std::ios::binary);
    if (!in)
        return std::nullopt;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    nlohmann::ordered_json root;
    try {
        root = JSONDecoder::parse(text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!root.is_object())
        return std::nullopt;
    const auto* targets = objectMember(root, "targets");
    if (!targets || targets->empty())
        return std::nullopt;
    const nlohmann::ordered_json* target = nullptr;
    // The ordered JSON type keeps the members as the file lists them, so with several applications
    // the first one written wins.
    for (const auto& [name, value] : targets->items()) {
        if (value.is_object() && value.contains("type") && value["type"] == "application") {
            target = &value;
            break;
        }
    }
    // Without an application the first target stands in. `targets` is known not to be empty here,
    // so begin() can be dereferenced.
    if (!target && targets->begin()->is_object())
        target = &*targets->begin();
    if (!target)
        return std::nullopt;
    if (const auto* settings = objectMember(*target, "settings")) {
        if (const auto* configs = objectMember(*settings, "configs")) {
            for (const auto& [name, config] : configs->items()) {
                // Compared in lower case, so "Release" matches as well as "release". A release
                // config without a version doesn't end the search.
                if (!config.is_object() || lowercased(name) != "release")
                    continue;
                if (auto version = nonEmptyString(config, "MARKETING_VERSION"))
                    return version;
            }
        }
        if (const auto* base = objectMember(*settings, "base")) {
            if (auto version = nonEmptyString(*base, "MARKETING_VERSION"))
                return version;
        }
        if (auto version = nonEmptyString(*settings, "MARKETING_VERSION"))
            return version;
    }
    if (const auto* info = objectMember(*target, "info")) {
        if (const auto* properties = objectMember(*info, "properties"))
            return nonEmptyString(*properties, "CFBundleShortVersionString");
    }
    return std::nullopt;
}

// Joins the error's text and the end of the build log with a blank line between them. Without a
// log, or with one of white space only, the text stands alone.
std::string DistributionBuildManager::archiveFailureText(const std::exception_ptr& failure)
{
    const std::string message = textOf(failure);
    const auto* executor = findInChain<XcodebuildExecutor::ExecutorError>(failure);
    const auto log = executor ? executor->buildLog() : std::nullopt;
    if (!log)
        return message;
    std::string trimmedLog = trimmed(*log);
    if (trimmedLog.empty())
        return message;
    const auto clusters = graphemeClusters(trimmedLog);
    if (clusters.size() > archiveLogLimit) {
        // Of 3500 clusters the one at index 500 starts the part that is kept, so the last 3000
        // remain and no character is cut in two. The clusters point into `trimmedLog`, so the
        // offset must be worked out before the string is replaced.
        const std::size_t tail = static_cast<std::size_t>(clusters[clusters.size() - archiveLogLimit].data() - trimmedLog.data());
        trimmedLog = "\u2026 " + trimmedLog.substr(tail);
    }
    return message + "\n\n" + trimmedLog;
}

// Puts the new record first, saves the whole list and leaves the report to a detached task, so the
// build doesn't wait for the server.
void DistributionBuildManager::recordOutcome(const Run& run, std::string version, std::optional<std::int64_t> buildNumber, Date date,
    LocalBuildRecord::Result result, std::optional<Platform> platform)
{
    // A build started before anyone showed the history must not save over the records on disk.
    loadHistory(run.projectID);
    LocalBuildRecord record { UUID::random(), version, buildNumber, date, result, platform };
    m_buildHistory.mutate([&](auto& history) { history.insert(history.begin(), record); });
    saveHistory(m_buildHistory.value(), run.projectID);
    // The server is told of two outcomes only: an upload that failed is sent as "failed", just
    // like a failed archive.
    const std::string status = result.isCompleted() ? "completed" : "failed";
    detach(reportOutcome(run.client, run.project.reference, std::move(version), buildNumber, status, result.failureText(), date.iso8601()),
        managerLogger());
}

// For failures before the first platform starts: one record stands for the whole run, without
// build number or platform. The date is the start shown for the build, or the present time if none
// is set, and must be read before the reset clears it.
void DistributionBuildManager::recordEarlyFailure(const Run& run, std::string version, std::string text)
{
    const Date date = m_buildStartedAt.value().value_or(Clock::current().wallNow());
    recordOutcome(run, std::move(version), std::nullopt, date, LocalBuildRecord::Result::failed(std::move(text)), std::nullopt);
    resetCurrentBuild();
}

// Gathers what the platforms share, then builds them one after the other. A failure while
// gathering ends the run with a single record; from then on buildPlatform files its own for each
// platform.
Task<> DistributionBuildManager::runBuild(QPointer<DistributionBuildManager> self, BuildProject project, AuthenticatedAPIClient client,
    std::uint64_t generation, std::stop_token stop)
{
    const auto agentID = project.reference.localAgentProjectID();
    if (!agentID) {
        // Without an agent project there is no identifier to file a record under, so this failure
        // is left in the status instead of going to the history.
        self->m_status.set(Status::failed(agentOnlyText));
        self->m_version.set(std::nullopt);
        self->m_buildNumber.set(std::nullopt);
        self->m_buildStartedAt.set(std::nullopt);
        self->m_currentPlatform.set(std::nullopt);
        co_return;
    }
    auto run = std::make_shared<Run>(Run { std::move(project), std::move(client), agentID->base, generation, {}, {}, {}, {}, {} });
    const auto folder = ProjectStorage::projectURL(*agentID);
    if (!folder) {
        self->recordEarlyFailure(
            *run, run->project.version.empty() ? "1.0" : run->project.version, "Could not find agent project directory.");
        co_return;
    }
    run->folder = *folder;
    // A project with neither a version in Project.json nor one of its own is built as "1.0".
    run->version = marketingVersion(run->folder).value_or(run->project.version.empty() ? "1.0" : run->project.version);
    self->m_version.set(run->version);
    self->m_buildStartedAt.set(Clock::current().wallNow());
    self->m_status.set(Status::preparing());
    const auto platforms = platformsOf(XcodeProjectGenerator::previewTargetPlatforms(run->folder));

    // Failures are carried out of the catch block, so that the test for a vanished manager comes
    // first, whether the fetch succeeded or not.
    std::exception_ptr failure;
    try {
        run->signing = co_await fetchDistributionSigning(run->client, run->project.reference, stop);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure && !isStopped(failure)) {
        self->recordEarlyFailure(*run, run->version, "Failed to get signing credentials: " + textOf(failure));
        co_return;
    }
    // A failure that gets this far is a stop, as the others returned above. The stop is also
    // tested by itself, since a fetch can finish although one was requested.
    if (failure || stop.stop_requested()) {
        self->endStoppedRun(generation);
        co_return;
    }

    try {
        run->app = (co_await fetchDeployProject(run->client, run->project.reference, stop)).deployApp;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // `failure` was still null before this fetch, because an earlier one would have ended the run,
    // so it can only come from here.
    if (failure && isStopped(failure)) {
        self->endStoppedRun(generation);
        co_return;
    }
    if (failure) {
        self->recordEarlyFailure(*run, run->version, "Failed to get deploy app: " + textOf(failure));
        co_return;
    }
    if (!run->app) {
        self->recordEarlyFailure(*run, run->version, "No deploy app configured for this project.");
        co_return;
    }
    // buildPlatform dereferences both values unchecked, so a run that lacks either must end here.
    if (!run->app->ascID || !run->signing->ascCredentials) {
        self->recordEarlyFailure(
            *run, run->version, "Missing App Store Connect credentials. Re-connect your developer account and try again.");
        co_return;
    }
    const auto tool = locateUploadTool();
    if (!tool) {
        self->recordEarlyFailure(*run, run->version, uploadToolNotFoundText);
        co_return;
    }
    run->tool = *tool;

    // A failed platform doesn't end the loop: when the iOS archive fails, that is recorded and
    // macOS is still built. A stop does end it, before the next platform begins.
    for (const Platform platform : platforms) {
        if (!self)
            co_return;
        if (stop.stop_requested()) {
            self->endStoppedRun(generation);
            co_return;
        }
        co_await buildPlatform(self, run, platform, stop);
    }
    if (!self)
        co_return;
    // A run that was replaced has been cancelled and takes the first branch, where the generation
    // decides. The second is for a run that came to its own end.
    if (stop.stop_requested())
        self->endStoppedRun(generation);
    else
        self->resetCurrentBuild();
}

// Takes one platform through build number, archive and upload. It files one record, unless the run
// was stopped or the manager is gone; then it just returns and leaves the reset to runBuild.
Task<> DistributionBuildManager::buildPlatform(
    QPointer<DistributionBuildManager> self, std::shared_ptr<const Run> run, Platform platform, std::stop_token stop)
{
    const std::string appID = *run->app->ascID;
    const auto credentials = *run->signing->ascCredentials;
    self->m_currentPlatform.set(platform);
    // Clears the previous platform's number, which would otherwise show until the new one is
    // known.
    self->m_buildNumber.set(std::nullopt);
    const Date started = Clock::current().wallNow();
    self->m_buildStartedAt.set(started);
    self->m_status.set(Status::preparing());

    std::exception_ptr failure;
    std::int64_t buildNumber = 0;
    try {
        buildNumber = co_await fetchNextBuildNumber(appID, run->version, platform, credentials, run->tool, stop);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || (failure && isStopped(failure)))
        co_return;
    if (failure) {
        self->recordOutcome(*run, run->version, std::nullopt, started,
            LocalBuildRecord::Result::failed("Failed to determine build number: " + textOf(failure)), platform);
        co_return;
    }
    self->m_buildNumber.set(buildNumber);
    // The number may arrive although a stop was requested meanwhile; this keeps the archive from
    // starting.
    if (stop.stop_requested())
        co_return;

    XcodebuildExecutor::ArchiveInput input;
    input.projectDirectoryURL = run->folder;
    input.projectName = run->project.name;
    input.bundleID = run->app->bundleID;
    input.version = run->version;
    input.buildNumber = std::to_string(buildNumber);
    input.signing = *run->signing;
    std::vector<std::string> keys;
    for (const auto& [key, settings] : run->project.capabilities.dictionary)
        keys.push_back(key);
    input.capabilities
        = BaseProject::capabilitiesForKeys(keys, [&](const std::string& key) { return run->project.capabilities.message(key); });
    input.minOSVersion = run->project.minOSVersion;
    input.platform = platform == Platform::iOS ? XcodebuildExecutor::ArchivePlatform::iOS : XcodebuildExecutor::ArchivePlatform::macOS;

    self->m_status.set(Status::archiving());
    fs::path package;
    try {
        package = co_await XcodebuildExecutor::archiveAndExport(std::move(input), stop);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || (failure && isStopped(failure)))
        co_return;
    // From here on the record carries the build number, unlike a failure to determine it above.
    if (failure) {
        self->recordOutcome(
            *run, run->version, buildNumber, started, LocalBuildRecord::Result::failed(archiveFailureText(failure)), platform);
        co_return;
    }
    // The package sits alone in a folder of its own, which goes with it whatever happens next.
    struct ExportFolder {
        fs::path path;
        // Runs when the coroutine leaves this scope, so the package is still there throughout the
        // upload. An exception that left a destructor would end the program, so a removal that
        // fails is ignored and the folder stays.
        ~ExportFolder()
        {
            std::error_code ignored;
            fs::remove_all(path, ignored);
        }
    } exportFolder { package.parent_path() };
    if (stop.stop_requested())
        co_return;

    self->m_status.set(Status::uploading());
    try {
        co_await uploadBuild(appID, run->version, buildNumber, platform, package, credentials, run->tool, stop);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || (failure && isStopped(failure)))
        co_return;
    // A stop isn't tested again after the upload: a build that was uploaded is recorded and
    // reported even if the stop came while it was on its way.
    self->recordOutcome(*run, run->version, buildNumber, started,
        failure ? LocalBuildRecord::Result::uploadFailed(textOf(failure)) : LocalBuildRecord::Result::completed(), platform);
}

} // namespace vorlix
