// Each project's simulator session on the server's side: its subscribers and the grace period
// after the last one, the release of its simulators, the preparation of its preview controller
// and the pipe that forwards the controller's events to the subscribers.
#include "AppServer/Simulator/SimulatorSessions.h"

#include "AppServer/Ports/ProjectBuildDescriptions.h"
#include "AppServer/Ports/ProjectFolders.h"
#include "AppServer/Ports/SimulatorProjects.h"
#include "AppServer/Ports/SimulatorSubscribers.h"
#include "AppServer/Registry/AppServerProjectSession.h"
#include "AppServer/Registry/ProjectRegistry.h"
#include "AppServer/Registry/ProjectSessions.h"
#include "AppServer/Simulator/AppServerSimulatorSession.h"
#include "ProjectProtocol/SimulatorSetup/SimulatorSetupWait.h"
#include "Base/Async/LoggingFailure.h"
#include "Base/Core/Error.h"
#include "Base/Files/FileSystemError.h"
#include "Simulator/SimulatorHosting/EmbeddedDevicePool.h"
#include "XcodeProject/Generator/XcodeProjectGenerator.h"

#include <utility>

namespace vorlix {

using Session = AppServerSimulatorSession;

// Picks what every later call through operations() reaches. The factory may be unset or may return
// null, and in both cases m_operations falls back to the sessions themselves. It gets *this while
// the members below m_inFront are still unset, so it may keep the reference but must not call
// through it yet.
SimulatorSessions::SimulatorSessions(Services services)
    : m_inFront(services.operationsInFront ? services.operationsInFront(*this) : nullptr)
    , m_operations(m_inFront ? m_inFront.get() : this)
    , m_projectSessions(services.projects)
    , m_subscribers(services.subscribers)
    , m_projects(services.projects)
    , m_folders(services.folders)
    , m_buildDescriptions(services.buildDescriptions)
    , m_logger(services.logger)
{
    // Registers for the usesProjectSession question, which is how a running grace period holds on
    // to the project's session.
    services.projects.addUser(this);
}

SimulatorSessions::~SimulatorSessions() = default;

// True only while a release task is pending. A project with subscribers and no such task gets
// false here, as does one without a session.
bool SimulatorSessions::usesProjectSession(const AgentProject::ID& projectID) const
{
    const auto session = simulatorSession(projectID);
    return session && session->releaseGracePeriodTask;
}

Task<> SimulatorSessions::addSimulatorSubscriber(AgentProject::ID projectID, std::stop_token stop)
{
    const auto session = simulatorSession(projectID);
    if (!session)
        co_return;
    std::vector<Device> devices = session->addSubscriber();
    if (devices.empty())
        co_return;
    // The sessions may be destroyed during the wait below, so self is tested before m_operations
    // is touched again. The project's session needs no such test, as the shared pointer keeps it
    // alive.
    QPointer<SimulatorSessions> self(this);
    co_await embeddedDevicePool().setRetained(false, std::move(devices), stop);
    // Goes through m_operations rather than a direct call, so that an implementation put in front
    // sees this step too.
    if (self)
        co_await m_operations->resumeBudgetLimitedSlots(stop);
}

Task<> SimulatorSessions::removeSimulatorSubscriber(AgentProject::ID projectID, std::stop_token stop)
{
    const auto session = simulatorSession(projectID);
    if (!session)
        co_return;
    std::vector<Device> devices = session->removeSubscriber(QPointer<SimulatorSessions>(this));
    if (devices.empty())
        co_return;
    // A subscriber may have come back, or the grace period ended, while we were away.
    if (session->subscriberCount != 0 || !session->releaseGracePeriodTask)
        co_return;
    QPointer<SimulatorSessions> self(this);
    // The list is copied here, not moved, because the undo below may need the same devices again.
    co_await embeddedDevicePool().setRetained(true, devices, stop);
    if (!self)
        co_return;
    // A subscriber can return while the pool is still marking the devices. With the count going 1
    // to 0 and back to 1 during that wait, the newcomer's setRetained(false) may finish before our
    // setRetained(true), which would leave watched devices retained. Hence the flag is cleared
    // once more.
    if (session->subscriberCount != 0)
        co_await embeddedDevicePool().setRetained(false, std::move(devices), stop);
    if (self)
        co_await m_operations->resumeBudgetLimitedSlots(stop);
}

Task<> SimulatorSessions::resumeBudgetLimitedSlots(std::stop_token stop)
{
    QPointer<SimulatorSessions> self(this);
    for (const AgentProject::ID& projectID : m_projectSessions.sessionProjectIDs()) {
        // Each round may have waited on a controller, so the sessions are tested again before the
        // next lookup uses them.
        if (!self)
            co_return;
        const auto session = simulatorSession(projectID);
        if (!session || !session->previewController)
            continue;
        // The call runs on this local copy, so a change to the session's field during the wait
        // does not swap the controller under it.
        const auto controller = session->previewController;
        co_await controller->reevaluateBudget(stop);
    }
}

// Hangs on the controller: when there is none to detach, the streams are left alone as well.
// Otherwise they are stopped once the controller has finished disappearing.
Task<> SimulatorSessions::releaseSimulatorSession(AgentProject::ID projectID, std::stop_token stop)
{
    const auto session = simulatorSession(projectID);
    if (!session)
        co_return;
    const auto controller = session->detachPreviewController();
    if (!controller)
        co_return;
    co_await controller->disappear(stop);
    stopAllStreams(*session);
}

Task<> SimulatorSessions::eraseAllDevices(std::stop_token stop)
{
    QPointer<SimulatorSessions> self(this);
    for (const AgentProject::ID& projectID : m_projectSessions.sessionProjectIDs()) {
        if (!self)
            co_return;
        const auto session = simulatorSession(projectID);
        if (!session)
            continue;
        // Taken out before the wait, so that the snapshots broadcast at the end find no controller
        // and make a new one instead of showing one whose device was erased.
        const auto controller = session->takePreviewController();
        stopAllStreams(*session);
        if (controller)
            co_await controller->disappear(stop);
    }
    if (!self)
        co_return;
    // Reached only after each controller's disappear has been awaited in turn, so the pool does
    // not erase under a preview that is still shutting down.
    co_await embeddedDevicePool().eraseAllDevices(stop);
    if (self)
        co_await broadcastSimulatorSnapshots(stop);
}

// MARK: Build source, platforms and the controller

Task<BuildSettings::Source> SimulatorSessions::resolveBuildSource(std::filesystem::path projectURL, std::stop_token stop)
{
    auto source = co_await ignoringFailure(BuildSettings::Source::resolve(projectURL, stop));
    if (source)
        co_return std::move(*source);
    co_return BuildSettings::Source::directory(projectURL);
}

std::optional<SupportedPlatforms> SimulatorSessions::supportedPlatforms(const BuildSettings::Source& source)
{
    if (const auto* directory = std::get_if<BuildSettings::Source::Directory>(&source.value)) {
        return XcodeProjectGenerator::previewTargetPlatforms(directory->url).orIPhoneWhenEmpty();
    }
    // The qualifier is needed: inside this class the plain name finds the static member, which
    // takes a Source and not a project.
    if (const auto* imported = std::get_if<BuildSettings::Source::Imported>(&source.value))
        return vorlix::supportedPlatforms(imported->project);
    return std::nullopt;
}

Task<std::optional<SupportedPlatforms>> SimulatorSessions::resolveSupportedPlatforms(
    AgentProject::ID, std::filesystem::path projectURL, std::stop_token stop)
{
    // Unlike resolveBuildSource, a failure does not fall back to the folder. The caller gets
    // nullopt, the same answer as for a source that is neither a directory nor an imported
    // project.
    const auto source = co_await ignoringFailure(BuildSettings::Source::resolve(projectURL, stop));
    if (!source)
        co_return std::nullopt;
    co_return supportedPlatforms(*source);
}

Task<> SimulatorSessions::ensurePreviewController(AgentProject::ID projectID, std::stop_token stop)
{
    const auto session = simulatorSession(projectID);
    if (!session || session->previewController)
        co_return;
    co_await preparePreviewController(std::move(projectID), stop);
}

Task<> SimulatorSessions::preparePreviewController(AgentProject::ID projectID, std::stop_token stop)
{
    const auto session = simulatorSession(projectID);
    if (!session)
        co_return;
    QPointer<SimulatorSessions> self(this);
    const BuildSettings::Source source = co_await resolveBuildSource(session->projectURL, stop);
    if (!self)
        co_return;
    // The cache is refreshed before the platform test, so it is up to date even for a project that
    // gets no controller.
    session->refreshCachedPlatforms(supportedPlatforms(source));
    if (!session->cachedPlatforms.includesSimulatorPlatform())
        co_return;
    std::optional<BuildProject> description = m_buildDescriptions.buildProjectDescription(projectID);
    const bool suppressed = co_await shouldSuppressAutoRun(projectID, stop);
    if (!self)
        co_return;
    // Tested again here because of the waits above: two callers can both pass
    // ensurePreviewController's check before either has made a controller, and the second must
    // then keep the first one's. A controller without its continuation counts as missing.
    if (!session->previewController || !session->autoRunContinuation)
        session->ensureController(std::move(description), source, embeddedDevicePool());
    session->startEventPipe(self);
    // Also reached for a controller that already existed, so preparing again shows it again. A
    // suppressed run still shows the preview, only with appear(false).
    if (session->previewController)
        session->previewController->appear(!suppressed);
}

void SimulatorSessions::broadcastSimulator(const SimulatorServerMessages::Value& message, const AgentProject::ID& projectID)
{
    m_subscribers.broadcastSimulator(message, projectID);
}

Task<std::optional<AppServerSimulatorDeviceInfo>> SimulatorSessions::simulatorDeviceInfo(
    AgentProject::ID projectID, PreviewSlotID slotID, std::stop_token stop)
{
    // Comes first, so that a cancelled request does not end as nullopt, which callers also get for
    // a project without a session.
    checkCancellation(stop);
    const auto session = simulatorSession(projectID);
    if (!session)
        co_return std::nullopt;
    co_return session->deviceInfo(slotID);
}

// MARK: The Mac build

Task<std::vector<Diagnostic>> SimulatorSessions::buildForMac(
    std::shared_ptr<Session> session, BuildProject project, BuildSettings::Source source, std::stop_token stop)
{
    BuildSettings settings { std::move(project), std::move(source), BuildSettings::Destination::macOS(), std::nullopt, std::nullopt,
        std::nullopt, std::nullopt };
    // Made on the first build and kept in the session, so later builds of the project share one
    // coordinator.
    if (!session->macBuildCoordinator)
        session->macBuildCoordinator = std::make_shared<BuildCoordinator>();
    const auto coordinator = session->macBuildCoordinator;
    std::optional<std::filesystem::path> output;
    try {
        output = m_folders.buildsDirectoryURL(session->projectID);
    } catch (const FileSystemError&) {
        // Built without a folder of our own.
    }
    // The failure is kept and sorted later, so that the log lines below are stored after a
    // successful, failed or cancelled build alike.
    std::exception_ptr failure;
    try {
        static_cast<void>(co_await coordinator->build(std::move(settings), std::move(output), stop));
    } catch (...) {
        failure = std::current_exception();
    }
    session->lastMacBuildLogEntries = coordinator->lastBuildLogLines();
    if (!failure)
        co_return std::vector<Diagnostic> {};
    // Rethrown only to sort it by type. What a handler throws leaves the whole try block, so the
    // CancelledError from the first handler does not pass through the catch-all after it.
    try {
        std::rethrow_exception(failure);
    } catch (const BuildCoordinator::BuildError& error) {
        if (error.errorCase() == BuildCoordinator::BuildError::Case::cancelled)
            throw CancelledError();
        // A build that fails with two diagnostics returns those two; one that fails with none
        // throws instead. An empty result therefore always means that the build succeeded.
        if (error.errorCase() == BuildCoordinator::BuildError::Case::buildFailed && !error.diagnostics().empty())
            co_return error.diagnostics();
        throw Session::BuildError::failed(error.description());
    } catch (...) {
        // Cancellation passes on unchanged, so callers can tell it from a failed build; anything
        // else becomes BuildError::failed with its description.
        if (isCancellation(std::current_exception()))
            throw;
        throw Session::BuildError::failed(describeFailure(std::current_exception()));
    }
}

} // namespace vorlix
