// What happens between a run request and the run on the Simulator app, this machine or a
// connected device: the simulator set-up check, the first-run approval of a shared project on
// this machine, and a device run's new group.
#include "App/ProjectWindow/PreviewControllers.h"

#include "ProjectProtocol/Storage/ProjectStorage.h"
#include "ProjectProtocol/SimulatorSetup/SimulatorSetupManager.h"
#include "Base/Async/Detach.h"
#include "Service/Session/Session.h"

namespace vorlix {

namespace {

const Logger& runsLogger()
{
    static const Logger logger("app.vorlix", "PreviewRuns");
    return logger;
}

Task<> approveFirstRunOn(VorlixClient::Session* session, AgentProjectID projectID)
{
    // The session keeps the record the service answers with; a failure leaves the record
    // pending, so the next Mac run asks again. The user is not told either way.
    co_await session->approveFirstRun(std::move(projectID));
}

Task<> runOnDeviceGroup(std::shared_ptr<PreviewControllers::DeviceController> previous,
    std::shared_ptr<PreviewControllers::DeviceController> group, BuildSettings::Source source, BuildProject project,
    std::optional<RunTargetOption> target)
{
    if (previous)
        co_await previous->stop();
    co_await group->buildAndRun(std::move(source), std::move(project), std::move(target), RunTrigger::manual, std::nullopt);
}

} // namespace

Task<> PreviewControllers::runOnSimulatorAppAfterSetup(QPointer<PreviewControllers> previews, std::stop_token stop)
{
    if (!previews)
        co_return;
    if (SimulatorSetupManager* manager = previews->m_inputs.setupManager) {
        const QPointer<SimulatorSetupManager> setup(manager);
        co_await manager->refreshAndWait(stop);
        if (!previews || !setup)
            co_return;
        if (!setup->state().isComplete()) {
            // Nothing is built: the run-target button shows the set-up and runs again once done.
            previews->m_showSimulatorSetupPopover.set(true);
            co_return;
        }
    }
    co_await runOnSimulatorApp(previews, stop);
}

void PreviewControllers::startMacRun()
{
    const auto projectID = project().agentProjectID();
    if (projectID && m_inputs.session) {
        const auto& projects = m_inputs.session->agentProjects();
        const auto found = projects.find(*projectID);
        if (found != projects.end() && found->second.userFirstRunApprovalStatus == AgentProject::FirstRunApprovalStatus::pending) {
            const QPointer<PreviewControllers> previews(this);
            m_pendingMacRunConfirmationRequest.set(MacRunConfirmationRequest(found->second.name, [previews, id = *projectID] {
                if (previews)
                    previews->confirmMacFirstRun(id);
            }));
            return;
        }
    }
    detach(runOnMac(QPointer(this)), runsLogger());
}

void PreviewControllers::confirmMacFirstRun(AgentProjectID projectID)
{
    if (m_inputs.session && !m_retired)
        detach(approveFirstRunOn(m_inputs.session, std::move(projectID)), runsLogger());
    detach(runOnMac(QPointer(this)), runsLogger());
}

void PreviewControllers::setActiveDevice(ConnectedDevice device)
{
    m_activeDevice = std::move(device);
    changed();
}

Task<> PreviewControllers::buildAndRunOnDevice(
    QPointer<PreviewControllers> previews, ConnectedDevice device, std::string signingTeamID, std::stop_token stop)
{
    if (!previews || signingTeamID.empty())
        co_return;
    std::optional<BuildSettings::Source> source = co_await previews->buildSettingsSource(stop);
    if (!previews || !source)
        co_return;
    const auto project = previews->buildProject();
    if (!project)
        co_return;
    const auto previous = previews->m_devicePreviewController;
    std::optional<std::filesystem::path> buildFolder;
    if (const auto* reference = previews->project().reference())
        if (const auto localID = reference->localAgentProjectID())
            buildFolder = ProjectStorage::buildURL(*localID);
    PhysicalDeviceRunDestination destination;
    destination.device = device;
    destination.signingTeamID = std::move(signingTeamID);
    auto group = std::make_shared<DeviceController>(previews->session(), std::move(destination), buildFolder);
    previews->m_devicePreviewController = group;
    previews->watchSources();
    previews->changed();
    // The run is the group's from here: it outlives the attempt that started it.
    detach(runOnDeviceGroup(previous, group, std::move(*source), *project, previews->physicalRunTarget(device.family)), runsLogger());
}

} // namespace vorlix
