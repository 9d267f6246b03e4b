// What clients and agents do on a project's previews: the agent's build and widget tools, the
// run and slot controls of the simulator messages, Home and the App Switcher, and the runs that
// follow a change of the project.
#include "AppServer/Ports/ProjectBuildDescriptions.h"
#include "AppServer/Registry/AppServerProjectSession.h"
#include "AppServer/Registry/ProjectRegistry.h"
#include "AppServer/Registry/ProjectSessions.h"
#include "AppServer/Simulator/AppServerSimulatorSession.h"
#include "AppServer/Simulator/HomeButtonPresses.h"
#include "AppServer/Simulator/SimulatorSessions.h"
#include "ProjectProtocol/SimulatorSetup/SimulatorSetupWait.h"
#include "Base/Async/Detach.h"
#include "Base/Async/Sleep.h"
#include "Base/Core/Error.h"
#include "BuildPipeline/Run/RunDestinationError.h"
#include "ProjectProtocol/Storage/ProjectStorage.h"

#include <utility>

namespace vorlix {

using Session = AppServerSimulatorSession;

// Builds and runs the project for the agent; on the simulator path an empty list means that the
// run ended without an error. The cached platforms choose the path: iPad with macOS goes to the
// simulator, macOS without iPhone or iPad to buildForMac. Without a build description or a
// simulator session it throws `unavailable`.
Task<std::vector<Diagnostic>> SimulatorSessions::buildForAgent(AgentProject::ID projectID, std::stop_token stop)
{
    std::optional<BuildProject> description = m_buildDescriptions.buildProjectDescription(projectID);
    if (!description)
        throw Session::BuildError::unavailable();
    const auto session = simulatorSession(projectID);
    if (!session)
        throw Session::BuildError::unavailable();
    QPointer<SimulatorSessions> self(this);
    const BuildSettings::Source source = co_await resolveBuildSource(session->projectURL, stop);
    // Sessions that have gone count as a cancellation, since an empty list would tell the agent
    // that the build had worked. The test comes after the await and before `m_operations` is
    // touched.
    if (!self)
        throw CancelledError();
    const auto platforms = co_await m_operations->resolveSupportedPlatforms(projectID, session->projectURL, stop);
    if (!self)
        throw CancelledError();
    session->refreshCachedPlatforms(platforms);
    const SupportedPlatforms& cached = session->cachedPlatforms;
    if (!cached.includesIPhoneOrIPad() && cached.macOS)
        co_return co_await buildForMac(session, std::move(*description), source, stop);

    // Gets a copy of the description, because buildAndRun below takes the original by move.
    const auto controller = session->ensureController(description, source, embeddedDevicePool());
    session->lastMacBuildLogEntries.clear();
    // Waited for, unlike in simulatorRun, because the answer is read from the controller's status.
    // From here on only local variables are used, so `self` needs no further test.
    co_await controller->buildAndRun(source, std::move(*description), std::nullopt, RunTrigger::agent, std::nullopt, stop);
    const RunStatus& status = controller->status().value();
    if (status.isError()) {
        // A build error with recorded diagnostics is returned as an answer. A build error without
        // them, or a failure of another kind, is thrown with its message.
        if (status.isBuildError() && !controller->lastBuildDiagnostics().value().empty())
            co_return controller->lastBuildDiagnostics().value();
        throw Session::BuildError::failed(status.errorMessage().value_or(""));
    }
    co_return std::vector<Diagnostic> {};
}

// Builds and runs the project through buildForAgent, then adds the widget on the first slot device
// that is not a watch and presses Home. Each step needs the one before it, so a failure or a
// diagnostic ends the sequence there.
Task<std::vector<Diagnostic>> SimulatorSessions::addWidgetToPreview(AgentProject::ID projectID, std::string extensionBundleIdentifier,
    std::string containerBundleIdentifier, std::string widgetIdentifier, std::stop_token stop)
{
    static const std::string noDevice = "No running iOS or iPadOS embedded preview simulator is available.";
    const auto session = simulatorSession(projectID);
    if (!session)
        throw Session::BuildError::unavailable();
    QPointer<SimulatorSessions> self(this);
    const auto platforms = co_await m_operations->resolveSupportedPlatforms(projectID, session->projectURL, stop);
    if (!self)
        throw CancelledError();
    session->refreshCachedPlatforms(platforms);
    // Checked before the build, so a project without iPhone or iPad is refused without the cost of
    // building it.
    if (!session->cachedPlatforms.includesIPhoneOrIPad())
        throw Session::BuildError::failed("Adding widgets to the embedded preview is only supported for iOS and iPadOS projects.");
    std::vector<Diagnostic> diagnostics = co_await buildForAgent(projectID, stop);
    if (!diagnostics.empty())
        co_return diagnostics;
    // Looked up only now, because the run that has just finished may have given the slots their
    // devices or changed them.
    const auto device = session->runningPreviewDevice();
    if (!device)
        throw Session::BuildError::failed(noDevice);
    auto addWidget = device->isEmbedded ? addWidgetAction(*device) : std::nullopt;
    auto home = device->isEmbedded ? navigateHomeAction(*device) : std::nullopt;
    // Both actions must exist before either runs; otherwise the widget could be added and the
    // method then fail for lack of Home. A device that is not embedded has neither and ends here
    // too.
    if (!addWidget || !home)
        throw Session::BuildError::failed(noDevice);
    co_await (*addWidget)(std::move(extensionBundleIdentifier), std::move(containerBundleIdentifier), std::move(widgetIdentifier));
    co_await (*home)();
    co_return std::vector<Diagnostic> {};
}

// Starts a run on the controller the project already has and returns without its outcome. Unlike
// buildForAgent it makes no controller, so without one the request has no effect.
Task<> SimulatorSessions::simulatorRun(AgentProject::ID projectID, BuildProject project, std::stop_token stop)
{
    if (!ProjectStorage::projectURL(projectID)) {
        Session::logger().error("No project directory for {}", projectID.rawValue());
        co_return;
    }
    const auto session = simulatorSession(projectID);
    if (!session)
        co_return;
    const BuildSettings::Source source = co_await resolveBuildSource(session->projectURL, stop);
    // Read after the await, since the controller may have been taken out or made meanwhile. The
    // detached run below is not given this call's stop token.
    const auto controller = session->previewController;
    if (!controller)
        co_return;
    // Not waited for: the run's outcome shows in the group.
    detach(controller->buildAndRun(source, std::move(project), std::nullopt, RunTrigger::manual, std::nullopt), Session::logger());
}

Task<> SimulatorSessions::simulatorActivateSlot(AgentProject::ID projectID, PreviewSlotID slotID, std::stop_token stop)
{
    const auto session = simulatorSession(projectID);
    if (!session)
        co_return;
    QPointer<SimulatorSessions> self(this);
    // The local shared pointer keeps the controller alive for the whole run, even if the session
    // gives it up meanwhile. Without a controller the budget is still looked at below.
    if (const auto controller = session->previewController)
        co_await controller->runSlot(slotID, stop);
    // The run may outlast the sessions (a sign-out); then no budget is left to look at.
    if (!self)
        co_return;
    co_await m_operations->resumeBudgetLimitedSlots(stop);
}

void SimulatorSessions::simulatorHandleFirstFrame(const AgentProject::ID& projectID, const PreviewSlotID& slotID)
{
    const auto session = simulatorSession(projectID);
    if (session && session->previewController)
        session->previewController->handle(SimulatorHostEvent { SimulatorHostEvent::Kind::firstFrame }, slotID);
}

Task<> SimulatorSessions::requestAutoRun(AgentProject::ID projectID, std::stop_token stop)
{
    const auto projectSession = m_projectSessions.session(projectID);
    if (!projectSession)
        co_return;
    // The flag is always left true, and its old value decides. If it was false, this call only
    // sets it and returns; the next call finds it true and goes on, unless something cleared it in
    // between.
    const bool armed = std::exchange(projectSession->shouldAutoRunAfterTurn, true);
    if (!armed)
        co_return;
    const auto session = projectSession->simulatorSession;
    QPointer<SimulatorSessions> self(this);
    const auto platforms = co_await m_operations->resolveSupportedPlatforms(projectID, session->projectURL, stop);
    if (!self)
        co_return;
    session->refreshCachedPlatforms(platforms);
    if (!session->cachedPlatforms.includesSimulatorPlatform())
        co_return;
    // Nothing runs before the simulators are set up; the subscribers are told why.
    if (!simulatorSetup().allowsSimulatorWork(SimulatorSetupManager::requiredPlatforms(session->cachedPlatforms.watchOS))) {
        // Comes before the test of the subscribers and of autoRunEnabled, so this state is
        // broadcast even when auto-run is switched off.
        m_operations->broadcastSimulator(SimulatorSnapshotState(SimulatorSnapshotState::SetupIncomplete {}), projectID);
        co_return;
    }
    // Read after the await, so a subscriber who left meanwhile counts. The yielded change goes
    // into the stream that wireAutoRun gave the controller, which decides on the run; this method
    // starts none itself.
    if (session->autoRunEnabled && session->subscriberCount > 0 && session->autoRunContinuation)
        static_cast<void>(session->autoRunContinuation->yield(AutoRunChange {}));
}

// Only a RunDestinationError becomes false; other exceptions pass through to the caller.
// `failureText` is a view that is read after the await, so its characters must outlive the press,
// as the string literals passed in this file do.
Task<bool> pressHomeButton(NavigateHomeAction home, std::string_view failureText, std::stop_token stop)
{
    // Stands outside the try, so a cancellation raised here reaches the caller instead of being
    // turned into false.
    checkCancellation(stop);
    try {
        co_await home();
        co_return true;
    } catch (const RunDestinationError& error) {
        if (error.errorCase() != RunDestinationError::Case::cancelled)
            Session::logger().error("{}{}", failureText, error.description());
    }
    co_return false;
}

Task<> pressHomeButtonTwice(NavigateHomeAction home, std::stop_token stop)
{
    static constexpr std::string_view failureText = "Failed to open simulator App Switcher: ";
    if (co_await pressHomeButton(home, failureText, stop))
        static_cast<void>(co_await pressHomeButton(home, failureText, stop));
}

// MARK: Slot controls

template<class Operation>
void Session::startSlotAction(Operation operation)
{
    // The controls below pass plain lambdas, not coroutines: each runs to its end inside this call
    // and hands back the controller's task, which is then detached. Without a controller the
    // lambda is not called.
    if (!previewController)
        return;
    // The slot's task holds what it needs of the slot; nobody waits for it.
    detach(operation(*previewController), logger());
}

void Session::toggleAppearance(const PreviewSlotID& slotID)
{
    startSlotAction([&](Controller& controller) { return controller.toggleAppearance(slotID); });
}

void Session::setAppearance(Appearance appearance, const PreviewSlotID& slotID)
{
    startSlotAction([&](Controller& controller) { return controller.setAppearance(appearance, slotID); });
}

void Session::setOrientation(DeviceOrientation orientation, const PreviewSlotID& slotID)
{
    startSlotAction([&](Controller& controller) { return controller.setOrientation(orientation, slotID); });
}

void Session::rotate(RotationDirection direction, const PreviewSlotID& slotID)
{
    startSlotAction([&](Controller& controller) { return controller.rotate(direction, slotID); });
}

void Session::toggleKeyboard(const PreviewSlotID& slotID)
{
    startSlotAction([&](Controller& controller) { return controller.toggleKeyboard(slotID); });
}

void Session::setContentSizeCategory(ContentSizeCategory category, const PreviewSlotID& slotID)
{
    startSlotAction([&](Controller& controller) { return controller.setContentSizeCategory(category, slotID); });
}

void Session::toggleIncreaseContrast(const PreviewSlotID& slotID)
{
    startSlotAction([&](Controller& controller) { return controller.toggleIncreaseContrast(slotID); });
}

void Session::lock(const PreviewSlotID& slotID)
{
    startSlotAction([&](Controller& controller) { return controller.lock(slotID); });
}

void Session::activateSiri(const PreviewSlotID& slotID)
{
    startSlotAction([&](Controller& controller) { return controller.activateSiri(slotID); });
}

void Session::pressSideButton(const PreviewSlotID& slotID)
{
    startSlotAction([&](Controller& controller) { return controller.pressSideButton(slotID); });
}

void Session::pressActionButton(const PreviewSlotID& slotID)
{
    startSlotAction([&](Controller& controller) { return controller.pressActionButton(slotID); });
}

void Session::perform(const SimulatorSlotAction& action, const PreviewSlotID& slotID)
{
    using Action = SimulatorSlotAction;
    // The branch is chosen at compile time for each alternative, and the last `else` takes
    // whatever has no branch of its own. A new alternative added to SimulatorSlotAction would
    // therefore compile and press the action button until it gets a branch here.
    std::visit(
        [&]<class Case>(const Case& value) {
            if constexpr (std::is_same_v<Case, Action::ToggleAppearance>)
                toggleAppearance(slotID);
            else if constexpr (std::is_same_v<Case, Action::SetAppearance>)
                setAppearance(value.appearance, slotID);
            else if constexpr (std::is_same_v<Case, Action::SetOrientation>)
                setOrientation(value.orientation, slotID);
            else if constexpr (std::is_same_v<Case, Action::Rotate>)
                rotate(value.direction, slotID);
            else if constexpr (std::is_same_v<Case, Action::ToggleKeyboard>)
                toggleKeyboard(slotID);
            else if constexpr (std::is_same_v<Case, Action::SetContentSizeCategory>)
                setContentSizeCategory(value.category, slotID);
            else if constexpr (std::is_same_v<Case, Action::ToggleIncreaseContrast>)
                toggleIncreaseContrast(slotID);
            else if constexpr (std::is_same_v<Case, Action::Lock>)
                lock(slotID);
            else if constexpr (std::is_same_v<Case, Action::ActivateSiri>)
                activateSiri(slotID);
            else if constexpr (std::is_same_v<Case, Action::PressSideButton>)
                pressSideButton(slotID);
            else
                pressActionButton(slotID);
        },
        action.value);
}

void SimulatorSessions::simulatorSlotAction(
    const AgentProject::ID& projectID, const PreviewSlotID& slotID, const SimulatorSlotAction& action)
{
    // No session is opened for a slot control: a project nobody opened has no simulator.
    if (const auto session = simulatorSession(projectID))
        session->perform(action, slotID);
}

// MARK: Resuming the slots

std::vector<PreviewSlotID> Session::resetSlotsForResume()
{
    if (!previewController)
        return {};
    std::vector<PreviewSlotID> slotIDs = previewController->slotIDs();
    // The list is fetched before the resets and returned unchanged: for slots A, B, C the resets
    // go C, B, A and the answer is A, B, C.
    for (auto slot = slotIDs.rbegin(); slot != slotIDs.rend(); ++slot)
        previewController->resetSlotForResume(*slot);
    return slotIDs;
}

// Each slot, the last first, is run again and the budget re-checked; the sessions and the
// controller are looked up again for every slot, since either may go between two of them.
static Task<> resumeSlots(
    QPointer<SimulatorSessions> sessions, AgentProject::ID projectID, std::vector<PreviewSlotID> slotIDs, std::stop_token stop)
{
    // Walks the coroutine's own copy of the list, so slots added or removed during an await do not
    // disturb the iterators.
    for (auto slot = slotIDs.rbegin(); slot != slotIDs.rend(); ++slot) {
        if (stop.stop_requested())
            co_return;
        if (!sessions)
            continue;
        const auto session = sessions->simulatorSession(projectID);
        if (!session)
            continue;
        if (const auto controller = session->previewController)
            co_await controller->runSlot(*slot, stop);
        if (stop.stop_requested())
            co_return;
        if (sessions)
            co_await sessions->operations().resumeBudgetLimitedSlots(stop);
    }
}

void SimulatorSessions::resumeAllSlots(const AgentProject::ID& projectID)
{
    const auto session = simulatorSession(projectID);
    if (!session)
        return;
    // All slots are reset in this call, before the new task runs the first of them. Without a
    // controller the list is empty and the new task ends without running anything.
    std::vector<PreviewSlotID> slotIDs = session->resetSlotsForResume();
    if (session->resumeAllSlotsTask)
        session->resumeAllSlotsTask->cancel();
    // The handle lives in the session so that takePreviewController and tearDown can cancel the
    // resume. The lambda captures the project's ID instead of the session, which resumeSlots looks
    // up for each slot.
    session->resumeAllSlotsTask
        = std::make_shared<TaskHandle>([sessions = QPointer<SimulatorSessions>(this), projectID, slotIDs = std::move(slotIDs)](
                                           std::stop_token stop) { return resumeSlots(sessions, projectID, slotIDs, stop); });
}

// The Home button of the slot's device, looked up now; none without one.
static std::optional<NavigateHomeAction> homeButtonOf(const std::shared_ptr<Session>& session, const PreviewSlotID& slotID)
{
    return session ? session->homeButtonAction(slotID) : std::nullopt;
}

Task<> SimulatorSessions::simulatorGoHome(AgentProject::ID projectID, PreviewSlotID slotID, std::stop_token stop)
{
    checkCancellation(stop);
    // The action is taken before the press and used on its own, so no member is needed after the
    // await. A missing session, slot or embedded device gives none, and nothing is pressed.
    const auto home = homeButtonOf(simulatorSession(projectID), slotID);
    if (home)
        static_cast<void>(co_await pressHomeButton(*home, "Failed to navigate simulator home: ", stop));
}

Task<> SimulatorSessions::simulatorOpenAppSwitcher(AgentProject::ID projectID, PreviewSlotID slotID, std::stop_token stop)
{
    checkCancellation(stop);
    // One lookup serves both presses, so the second goes to the same device even if the slot
    // changes in between.
    const auto home = homeButtonOf(simulatorSession(projectID), slotID);
    if (home)
        co_await pressHomeButtonTwice(*home, stop);
}

} // namespace vorlix
