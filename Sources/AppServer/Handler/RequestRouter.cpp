/*
 * Turns one client message into one task. handle looks the connection up first, then visits the
 * message's variant: the type held there picks a lambda, which passes the request on to a method
 * of the router or to one of the services it was built with. The router owns none of those
 * services, apart from its logger and the author address; it keeps references, so they must
 * outlive it. The stop token travels with the request wherever the work takes one, and whoever
 * holds the returned task gets its end or its error.
 */
#include "AppServer/Connection/AppServerConnections.h"
#include "AppServer/Connection/HandlerSupport.h"
#include "AppServer/Handler/RequestRouter.h"
#include "AppServer/Ports/ASCSetupAnswers.h"
#include "AppServer/Simulator/SimulatorSessions.h"
#include "AppServer/Simulator/SimulatorSlotAction.h"
#include "AppServer/Sync/ServiceProjectList.h"
#include "AppServer/Turns/TurnRunner.h"
#include "Base/Core/Overloaded.h"

#include <type_traits>
#include <variant>

namespace vorlix {

namespace {

using Action = SimulatorSlotAction;

// The general case is false, so a type that is not a std::variant fails the check as well, rather
// than passing unnoticed.
template<class Operations, class Variant>
inline constexpr bool takesEveryCase = false;
// Folds one test per alternative with &&: a single alternative without a matching lambda makes the
// whole value false. The test uses Operations& and Cases&& because that is how std::visit calls
// below, with a named set of lambdas and a moved variant; testing other value categories could
// accept or refuse a lambda wrongly.
template<class Operations, class... Cases>
inline constexpr bool takesEveryCase<Operations, std::variant<Cases...>> = (std::is_invocable_v<Operations&, Cases&&> && ...);

} // namespace

// Services comes by value, but its reference members refer to the caller's objects, so binding to
// them here stays valid after the parameter is gone. Only the address and the logger are owned and
// therefore moved. The agent sessions are not passed separately: they are taken from the turn
// runner, which must already be constructed.
RequestRouter::RequestRouter(Services services)
    : m_registry(services.registry)
    , m_connections(services.connections)
    , m_turns(services.turns)
    , m_agentSessions(services.turns.agentSessions())
    , m_metadataSync(services.metadataSync)
    , m_opening(services.opening)
    , m_serviceProjectList(services.serviceProjectList)
    , m_ascSetup(services.ascSetup)
    , m_fanOut(services.fanOut)
    , m_folders(services.folders)
    , m_removal(services.removal)
    , m_environment(services.environment)
    , m_session(services.session)
    , m_agentProjects(services.agentProjects)
    , m_projects(services.projects)
    , m_simulator(services.simulator)
    , m_files(services.files)
    , m_icons(services.icons)
    , m_sessions(services.sessions)
    , m_autoRun(services.autoRun)
    , m_remotes(services.remotes)
    , m_gitHubHeaders(services.gitHubHeaders)
    , m_commitAuthorEmail(std::move(services.commitAuthorEmail))
    , m_logger(std::move(services.logger))
{ }

// Not a coroutine: each case hands back the task of its work, so nothing here runs after the
// server could be gone. One operation per case: a case without one does not build.
Task<> RequestRouter::handle(ClientMessage message, ConnectionID connectionID, std::stop_token stop)
{
    // A request that was queued while its connection closed is dropped without a word.
    if (!m_connections.contains(connectionID))
        return handler::done();

    // Shared path of the device controls that need only a project, a slot and an action. A
    // SimulatorRotate, for example, becomes Action::Rotate with the request's direction, is
    // wrapped in an Action and goes to simulatorSlotAction, which applies it before returning.
    // Going home and opening the app switcher do not come through here, since their operations
    // hand back tasks that are run detached.
    const auto slotAction = [&](const auto& request, Action::Value action) {
        return simulatorSlotAction(request.projectID, request.slotID, Action { std::move(action) }, std::move(stop));
    };
    // The lambdas capture by reference and each moves from stop. That works because a visit runs
    // exactly one of them, once, and before handle returns; keeping this object for later calls
    // would leave dangling references and an emptied token.
    auto operations = Overloaded {
        [&](ClientMessage::CreateProject request) { return createProject(std::move(request), connectionID, std::move(stop)); },
        [&](ClientMessage::ImportGitHubProject request) { return importGitHubProject(std::move(request), connectionID, std::move(stop)); },
        [&](ClientMessage::UpgradeClassicProject request) { return m_serviceProjectList.upgradeClassicProject(std::move(request), std::move(stop)); },
        [&](ClientMessage::DeleteProject request) { return deleteProject(std::move(request), connectionID, std::move(stop)); },
        [&](ClientMessage::UpdateProject request) { return updateProject(std::move(request), connectionID, std::move(stop)); },
        [&](ClientMessage::RefreshProjects) { return m_serviceProjectList.refreshProjects(std::move(stop)); },
        [&](ClientMessage::RefreshGitHubBranchState request) {
            return refreshGitHubBranchState(std::move(request), connectionID, std::move(stop));
        },
        [&](ClientMessage::WriteFile request) { return writeFile(std::move(request), connectionID, std::move(stop)); },
        [&](ClientMessage::AddLocalFiles request) { return addLocalFiles(std::move(request), connectionID, std::move(stop)); },
        [&](ClientMessage::DeleteFiles request) { return deleteFiles(std::move(request), connectionID, std::move(stop)); },
        [&](ClientMessage::SetActiveConversation request) {
            // The turn runner's own task is returned with no step added, so its error or
            // cancellation reaches the caller unchanged.
            return m_turns.setActiveConversation(std::move(request), connectionID, std::move(stop));
        },
        [&](ClientMessage::SetConversationModel request) {
            return m_turns.setConversationModel(std::move(request), connectionID, std::move(stop));
        },
        [&](ClientMessage::SendMessage request) { return m_turns.sendMessage(std::move(request), connectionID, std::move(stop)); },
        [&](ClientMessage::StopAgent request) { return m_turns.stopAgent(std::move(request), connectionID, std::move(stop)); },
        [&](ClientMessage::ResolveASCSetup request) {
            // Runs during the call to handle, not in a task. The answer is matched by project,
            // without the connection it came from.
            m_ascSetup.resolve(request.projectID, request.approved);
            // std::visit needs the same return type from each lambda, so this one returns a
            // finished task although its work is already over.
            return handler::done();
        },
        [&](ClientMessage::RespondToQuestion request) {
            return m_turns.respondToQuestion(std::move(request), connectionID, std::move(stop));
        },
        [&](ClientMessage::LoadTranscriptHistory request) {
            return m_turns.loadTranscriptHistory(std::move(request), connectionID, std::move(stop));
        },
        [&](ClientMessage::StartRestorePreview request) { return startRestorePreview(std::move(request), connectionID, std::move(stop)); },
        [&](ClientMessage::CancelRestorePreview request) {
            return cancelRestorePreview(std::move(request), connectionID, std::move(stop));
        },
        [&](ClientMessage::ApplyRestore request) { return applyRestore(std::move(request), connectionID, std::move(stop)); },
        [&](ClientMessage::SimulatorRun request) { return simulatorRun(std::move(request), std::move(stop)); },
        [&](ClientMessage::SimulatorActivateSlot request) { return simulatorActivateSlot(std::move(request), std::move(stop)); },
        [&](ClientMessage::SimulatorHandleFirstFrame request) { return simulatorHandleFirstFrame(std::move(request), std::move(stop)); },
        [&](ClientMessage::SimulatorToggleAppearance request) { return slotAction(request, Action::ToggleAppearance {}); },
        [&](ClientMessage::SimulatorSetAppearance request) { return slotAction(request, Action::SetAppearance { request.appearance }); },
        [&](ClientMessage::SimulatorSetOrientation request) { return slotAction(request, Action::SetOrientation { request.orientation }); },
        [&](ClientMessage::SimulatorRotate request) { return slotAction(request, Action::Rotate { request.direction }); },
        [&](ClientMessage::SimulatorToggleKeyboard request) { return slotAction(request, Action::ToggleKeyboard {}); },
        [&](ClientMessage::SimulatorSetContentSizeCategory request) {
            return slotAction(request, Action::SetContentSizeCategory { request.category });
        },
        [&](ClientMessage::SimulatorToggleIncreaseContrast request) { return slotAction(request, Action::ToggleIncreaseContrast {}); },
        [&](ClientMessage::SimulatorGoHome request) { return simulatorGoHome(std::move(request), std::move(stop)); },
        [&](ClientMessage::SimulatorLock request) { return slotAction(request, Action::Lock {}); },
        [&](ClientMessage::SimulatorActivateSiri request) { return slotAction(request, Action::ActivateSiri {}); },
        [&](ClientMessage::SimulatorPressSideButton request) { return slotAction(request, Action::PressSideButton {}); },
        [&](ClientMessage::SimulatorPressActionButton request) { return slotAction(request, Action::PressActionButton {}); },
        [&](ClientMessage::SimulatorOpenAppSwitcher request) { return simulatorOpenAppSwitcher(std::move(request), std::move(stop)); },
        [&](ClientMessage::RequestSimulatorStream request) {
            // The connection matters here, unlike for the slot actions: it is used to find the
            // simulator subscription the stream is started for.
            return requestSimulatorStream(std::move(request), connectionID, std::move(stop));
        },
        [&](ClientMessage::SimulatorStreamAnswer request) {
            return simulatorStreamAnswer(std::move(request), connectionID, std::move(stop));
        },
        [&](ClientMessage::SimulatorStreamICECandidate request) {
            return simulatorStreamICECandidate(std::move(request), connectionID, std::move(stop));
        },
        [&](ClientMessage::StopSimulatorStream request) {
            // Not detached, unlike the start of a stream: the caller gets the task of the stopping
            // itself, and its stop token applies to it.
            return m_simulator.sessions.operations().stopSimulatorStream(
                std::move(request.projectID), std::move(request.slotID), connectionID, std::move(stop));
        },
        [&](ClientMessage::SubscribeResource request) { return subscribe(std::move(request), connectionID, std::move(stop)); },
        [&](ClientMessage::UnsubscribeResource request) {
            return unsubscribe(std::move(request.subscriptionID), connectionID, std::move(stop));
        },
    };
    // Placed before the visit so that a forgotten request type is reported with this sentence as
    // well as the library's own template errors.
    static_assert(takesEveryCase<decltype(operations), ClientMessage::Value>, "every client request needs its operation here");
    // Moving the value lets each lambda's by-value parameter take over the request's strings
    // without copying. An exception thrown before a task exists leaves handle directly instead of
    // ending a task.
    return std::visit(operations, std::move(message.value));
}

} // namespace vorlix
