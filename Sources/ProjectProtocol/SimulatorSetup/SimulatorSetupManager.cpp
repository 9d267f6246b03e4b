/*
 * Runs the setup checks in order as a cancellable task and publishes the first step that is not
 * met, or completion. refresh() numbers each check and keeps its task in the loading state;
 * check() awaits evaluateSetup and applies the answer only while its number is still the latest.
 * State changes go through setState, which bumps the change counter, tracks analytics and, on
 * completion, wakes the waiters. refresh() leaves a complete state alone, so
 * updateRequiredRuntimePlatforms puts it back to loading first.
 */
#include "ProjectProtocol/SimulatorSetup/SimulatorSetupManager.h"

#include "Base/Async/LoggingFailure.h"
#include "Base/Async/PostTo.h"
#include "Base/Core/Error.h"
#include "Base/Text/Text.h"
#include "Service/Analytics/Analytics.h"
#include "Simulator/Models/DeveloperDirectory.h"
#include "Simulator/Runtimes/RuntimeIndex.h"
#include "Simulator/Runtimes/SimulatorRuntimes.h"

#include <QPointer>

#include <algorithm>

namespace vorlix {

namespace {

// Decides which missing runtime is reported first: with both required and both absent, the step is
// the iOS download.
constexpr RequiredRuntimePlatform platformsInOrder[] = { RequiredRuntimePlatform::iOS, RequiredRuntimePlatform::watchOS };

SimulatorSetupManager::Step downloadStep(RequiredRuntimePlatform platform)
{
    return platform == RequiredRuntimePlatform::iOS ? SimulatorSetupManager::Step::downloadiOSRuntime
                                                    : SimulatorSetupManager::Step::downloadWatchOSRuntime;
}

// Lets waitForSetupComplete, which is a plain function and no coroutine, return a task when there
// is nothing to wait for.
Task<> alreadyComplete()
{
    co_return;
}

} // namespace

std::optional<SimulatorSetupManager::Step> SimulatorSetupManager::State::currentStep() const
{
    if (const auto* loading = std::get_if<Loading>(&value))
        return loading->previousStep;
    if (const auto* step = std::get_if<StepOutstanding>(&value))
        return step->step;
    return std::nullopt;
}

// Null also for a loading state that has no task, as before the first check. The pointer leads
// into the state itself, so copy the shared_ptr before anything that may call setState.
const std::shared_ptr<TaskHandle>* SimulatorSetupManager::State::task() const
{
    const auto* loading = std::get_if<Loading>(&value);
    return loading && loading->task ? &loading->task : nullptr;
}

SimulatorSetupManager::SimulatorSetupManager(SimulatorRuntimes& runtimes, Analytics& analytics, QObject* parent)
    : SimulatorSetupManager(runtimes, analytics, FirstCheck::atConstruction, parent)
{ }

SimulatorSetupManager::SimulatorSetupManager(SimulatorRuntimes& runtimes, Analytics& analytics, FirstCheck firstCheck, QObject* parent)
    : QObject(parent)
    , m_runtimes(runtimes)
    , m_analytics(analytics)
{
    // Until then the state is a check without its task, as it is while one runs.
    if (firstCheck == FirstCheck::atConstruction)
        refresh();
}

SimulatorSetupManager::~SimulatorSetupManager() = default;

std::string_view SimulatorSetupManager::title(Step step)
{
    switch (step) {
    case Step::installXcode: return "Get Xcode";
    case Step::checkXcodeVersion: return "Check Xcode Version";
    case Step::acceptLicense: return "Accept Xcode License";
    case Step::installRequiredComponents: return "Install Required Components";
    case Step::downloadiOSRuntime: return "Download iOS Runtime";
    case Step::downloadWatchOSRuntime: return "Download watchOS Runtime";
    }
    return {};
}

std::string_view SimulatorSetupManager::rawValue(Step step)
{
    switch (step) {
    case Step::installXcode: return "installXcode";
    case Step::checkXcodeVersion: return "checkXcodeVersion";
    case Step::acceptLicense: return "acceptLicense";
    case Step::installRequiredComponents: return "installRequiredComponents";
    case Step::downloadiOSRuntime: return "downloadiOSRuntime";
    case Step::downloadWatchOSRuntime: return "downloadWatchOSRuntime";
    }
    return {};
}

bool SimulatorSetupManager::requiresMacOSUpdate()
{
    const auto running = runningMacOSVersion();
    // An unknown version counts as new enough, which lets isXcodeVersionSupported go on to compare
    // Xcode's own version.
    return running && *running < minimumMacOSVersion;
}

std::optional<SimulatorSetupManager::OperatingSystemVersion> SimulatorSetupManager::runningMacOSVersion()
{
    return std::nullopt;
}

std::set<RequiredRuntimePlatform> SimulatorSetupManager::requiredPlatforms(bool includingWatchOS)
{
    std::set<RequiredRuntimePlatform> platforms { RequiredRuntimePlatform::iOS };
    if (includingWatchOS)
        platforms.insert(RequiredRuntimePlatform::watchOS);
    return platforms;
}

void SimulatorSetupManager::updateRequiredRuntimePlatforms(std::set<RequiredRuntimePlatform> platforms)
{
    if (platforms == m_requiredRuntimePlatforms)
        return;
    m_requiredRuntimePlatforms = std::move(platforms);
    // refresh() would return early on a complete state. The loading state set here has no previous
    // step, so currentStep() gives none until the new check ends.
    if (m_state.isComplete())
        setState(State::Loading {});
    refresh();
}

void SimulatorSetupManager::refresh()
{
    if (const auto* task = m_state.task())
        (*task)->cancel();
    if (m_state.isComplete())
        return;
    // Numbers start at 1, so the initial 0 in m_appliedCheck matches no check.
    const std::uint64_t checkID = ++m_latestCheck;
    // Taken before the state is replaced. If a check is running, this is the step that check
    // remembered, so the step survives several refreshes in a row.
    const std::optional<Step> previous = m_state.currentStep();
    // The work may run to its end while the handle is being made. Storing the loading state after
    // that would cover the result, with no check left to end the loading.
    auto task = std::make_shared<TaskHandle>(this, [this, checkID](std::stop_token stop) { return check(this, checkID, stop); });
    // A check that had nothing to wait for has applied its result already.
    if (m_appliedCheck != checkID)
        setState(State::Loading { previous, std::move(task) });
}

Task<> SimulatorSetupManager::refreshAndWait(std::stop_token stop)
{
    refresh();
    // No task means that setup is complete, or that the new check finished within refresh().
    const auto* task = m_state.task();
    if (!task)
        co_return;
    // setState moves the handle out of the state when the check applies its result; this copy
    // keeps it alive for the wait. When a newer check replaces this one, the wait returns while
    // the newer one may still run, so read state() afterwards instead of assuming a result.
    const std::shared_ptr<TaskHandle> running = *task;
    try {
        co_await running->result(stop);
    } catch (const std::exception& error) {
        // The check's own failures never leave it, and one replaced by a newer check is no
        // failure of this wait.
        if (!isCancellation(error) || stop.stop_requested())
            throw;
    }
}

Task<> SimulatorSetupManager::waitForSetupComplete(std::stop_token stop)
{
    if (m_state.isComplete())
        return alreadyComplete();
    Event completed;
    // Registered during the call itself, not when the returned task is awaited, so a completion
    // between the two is not missed. stateDidChange sets the stored event.
    m_setupCompleteContinuations.push_back(completed);
    return completed.wait(std::move(stop));
}

Task<> SimulatorSetupManager::check(SimulatorSetupManager* self, std::uint64_t checkID, std::stop_token stop)
{
    // The manager can be destroyed while evaluateSetup is awaited, and `self` would then dangle.
    const QPointer<SimulatorSetupManager> alive(self);
    // Later changes of the set are for the next check.
    const std::set<RequiredRuntimePlatform> required = self->m_requiredRuntimePlatforms;
    Analytics* analytics = &self->m_analytics;
    const std::optional<Step> outstanding = co_await evaluateSetup(required, stop);
    // `alive` has to be tested first because the last test reads through `self`. If check 3 ends
    // after refresh() started check 4, its number no longer matches and its answer is dropped.
    if (!alive || stop.stop_requested() || self->m_latestCheck != checkID)
        co_return;
    // The report has a task of its own, so the new state does not wait for the version lookup.
    self->m_versionReport = std::make_unique<TaskHandle>(
        self, [analytics, alive](std::stop_token reportStop) { return reportXcodeVersion(analytics, alive, reportStop); });
    // Set before control returns to refresh(), which compares it to learn whether the result is in
    // place already.
    self->m_appliedCheck = checkID;
    if (outstanding)
        self->setState(State::StepOutstanding { *outstanding });
    else
        self->setState(State::Complete {});
}

Task<> SimulatorSetupManager::reportXcodeVersion(Analytics* analytics, QPointer<SimulatorSetupManager> owner, std::stop_token stop)
{
    const std::optional<SemanticVersion> version = co_await DeveloperDirectory::xcodeVersion(false, stop);
    // The analytics object belongs to the service client, which outlives the manager.
    if (version && owner)
        analytics->setXcodeVersion(version->description());
}

// The first unmet check decides and the later ones do not run. For example, a first-launch status
// of 69 whose output has no licence word passes isLicenseAccepted, but is no success for the
// components check, so the answer is installRequiredComponents.
Task<std::optional<SimulatorSetupManager::Step>> SimulatorSetupManager::evaluateSetup(
    std::set<RequiredRuntimePlatform> requiredPlatforms, std::stop_token stop)
{
    // A failed lookup is turned into an empty value and so reads as Xcode not being installed, not
    // as an error of the check.
    const auto developerDirectory = co_await ignoringFailure(DeveloperDirectory::developerDirectoryPath(true, stop));
    if (!developerDirectory)
        co_return Step::installXcode;
    if (!co_await isXcodeVersionSupported(stop))
        co_return Step::checkXcodeVersion;
    if (!co_await isLicenseAccepted(stop))
        co_return Step::acceptLicense;
    // Runs the same command again after isLicenseAccepted; this time only the way it ended counts,
    // not its output.
    const std::optional<FirstLaunchStatus> components = co_await runFirstLaunchStatusCheck(stop);
    if (!components || !components->termination.isSuccess())
        co_return Step::installRequiredComponents;
    for (const RequiredRuntimePlatform platform : platformsInOrder)
        if (requiredPlatforms.contains(platform) && !co_await isRuntimeInstalled(platform, stop))
            co_return downloadStep(platform);
    co_return std::nullopt;
}

Task<bool> SimulatorSetupManager::isXcodeVersionSupported(std::stop_token stop)
{
    if (requiresMacOSUpdate())
        co_return false;
    // A version that cannot be found counts as unsupported. The minimum itself is enough: 16.0.0
    // passes, 15.4.0 does not.
    const std::optional<SemanticVersion> version = co_await DeveloperDirectory::xcodeVersion(true, stop);
    co_return version&&* version >= minimumXcodeVersion;
}

Task<std::optional<SimulatorSetupManager::FirstLaunchStatus>> SimulatorSetupManager::runFirstLaunchStatusCheck(std::stop_token stop)
{
    // Without an environment the tool is not started; both callers read the missing status as a
    // step still to be taken.
    auto environment = co_await ignoringFailure(DeveloperDirectory::subprocessEnvironment(true, stop));
    if (!environment)
        co_return std::nullopt;
    Process::Configuration configuration;
    configuration.arguments = std::vector<std::string> { "xcodebuild", "-checkFirstLaunchStatus" };
    configuration.environment = std::move(environment);
    configuration.standardOutputLimit = firstLaunchOutputLimit;
    configuration.standardErrorLimit = firstLaunchOutputLimit;
    const auto result = co_await ignoringFailure(Process::run(std::move(configuration), stop));
    if (!result)
        co_return std::nullopt;
    std::string output = result->standardOutput;
    // The line feed goes only between two non-empty parts: "a" and "b" give "a\nb", while "b" on
    // standard error alone stays "b".
    if (!result->standardError.empty()) {
        if (!output.empty())
            output += '\n';
        output += result->standardError;
    }
    co_return FirstLaunchStatus { result->status, lowercased(output) };
}

// Looks for the words anywhere in the text, inside longer words too, so "agreed" matches through
// "agree". The words are lower-case and the search minds letter case, so the output has to be
// lower-cased first.
bool SimulatorSetupManager::mentionsLicense(std::string_view lowercasedOutput)
{
    return std::any_of(std::begin(licenseWords), std::end(licenseWords),
        [&](std::string_view word) { return lowercasedOutput.find(word) != std::string_view::npos; });
}

Task<bool> SimulatorSetupManager::isLicenseAccepted(std::stop_token stop)
{
    const std::optional<FirstLaunchStatus> status = co_await runFirstLaunchStatusCheck(stop);
    // A tool that could not be run, or that ended in another way than by exiting, proves nothing,
    // so the licence counts as not accepted.
    if (!status || status->termination.kind() != Process::ExitStatus::Kind::Exited)
        co_return false;
    const int code = status->termination.value();
    // Both conditions must hold: code 0 with "license" in the output is a no, and so is code 1
    // with no output at all.
    co_return (code == 0 || code == 69) && !mentionsLicense(status->output);
}

Task<bool> SimulatorSetupManager::isRuntimeInstalled(RequiredRuntimePlatform platform, std::stop_token stop)
{
    const auto listed = co_await ignoringFailure(SimulatorRuntimes::fetchInstalledRuntimes(stop));
    // An unreadable list counts as the runtime missing, which leads evaluateSetup to the download
    // step.
    if (!listed)
        co_return false;
    const std::vector<InstalledRuntime>& installed = *listed;
    const std::optional<std::set<std::string>> builds = co_await SimulatorRuntimes::compatibleSimulatorBuilds(platform, stop);
    const InstalledRuntime::Platform wanted = RuntimeIndex::installedPlatform(platform);
    // Without a list of compatible builds, or with an empty one, a runtime of the wanted platform
    // is enough whatever its build. With a list, its build must be in it as well.
    const bool anyBuild = !builds || builds->empty();
    co_return std::any_of(installed.begin(), installed.end(), [&](const InstalledRuntime& runtime) {
        return runtime.platformIdentifier == wanted && (anyBuild || builds->contains(runtime.build));
    });
}

void SimulatorSetupManager::setState(State::Value state)
{
    // The check that assigns its result runs inside the task the old state holds: that handle
    // goes on a later turn of the event loop, not from inside its own work.
    if (auto* loading = std::get_if<State::Loading>(&m_state.value); loading && loading->task)
        postTo(this, [handle = std::move(loading->task)] {});
    // The value is in place before the counter moves, so whoever reacts to the counter reads the
    // new state.
    m_state.value = std::move(state);
    m_stateChanges.set(m_stateChanges.value() + 1);
    stateDidChange();
}

void SimulatorSetupManager::stateDidChange()
{
    trackAnalytics();
    if (!m_state.isComplete())
        return;
    // The list is emptied before anyone is woken, so a wait started by a resumed caller goes into
    // a fresh list and does not change the one being walked.
    auto waiting = std::exchange(m_setupCompleteContinuations, {});
    for (Event& waiter : waiting)
        waiter.set();
}

// Runs on each state change and keeps events from repeating. Going from loading to installXcode
// tracks "appeared" and the step; a re-check that remembers installXcode adds nothing; completion
// then tracks "completed". "Appeared" is sent once in the manager's life.
void SimulatorSetupManager::trackAnalytics()
{
    const AnalyticsFeature& feature = AnalyticsFeature::simulatorSetup();
    if (m_state.isComplete()) {
        // A setup that the first check finds complete had no step to show, so nothing is tracked
        // for it.
        if (m_didTrackSetupAppeared && !m_didTrackSetupCompleted) {
            m_analytics.track("Simulator Setup completed", nullptr, feature);
            m_didTrackSetupCompleted = true;
            // Forgotten so that the same step is tracked again if a changed platform set re-opens
            // the setup.
            m_lastTrackedStep.reset();
        }
        return;
    }
    const std::optional<Step> step = m_state.currentStep();
    if (!step)
        return;
    if (!m_didTrackSetupAppeared) {
        m_analytics.track("Simulator Setup appeared", nullptr, feature);
        m_didTrackSetupAppeared = true;
    }
    if (m_lastTrackedStep != step) {
        m_analytics.track("Simulator Setup Step appeared", JSON { { "step", std::string(rawValue(*step)) } }, feature);
        m_lastTrackedStep = step;
    }
    // A step is outstanding or remembered, so the next completion counts as a new one.
    m_didTrackSetupCompleted = false;
}

} // namespace vorlix
