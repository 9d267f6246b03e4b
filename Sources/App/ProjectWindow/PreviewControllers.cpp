// The window's preview groups, the Simulator app's device models, the run targets and the
// embedded preview's tabs, and the pass that keeps them in line with the window's project.
#include "App/ProjectWindow/PreviewControllers.h"

#include "ProjectClient/Controller/AgentProjectController.h"
#include "ProjectClient/Controller/AgentProjectState.h"
#include "ProjectProtocol/Storage/ProjectStorage.h"
#include "Base/Async/Detach.h"
#include "Base/Async/Settled.h"
#include "Service/Environment/AppInfo.h"
#include "Service/Session/Session.h"
#include "Service/Streams/EditorSocketConnection.h"

#include <algorithm>

namespace vorlix {

namespace {

const Logger& previewsLogger()
{
    static const Logger logger("app.vorlix", "ProjectWindowPreviews");
    return logger;
}

// Owns the old group while it stops, since by then configurePreviewControllers has already put
// another, or none, in its place.
Task<> stopGroup(std::shared_ptr<PreviewControllers::MacController> controller)
{
    co_await controller->stop();
}

} // namespace

// The default loader has to be in place before update runs, because the first pass configures the
// groups and may start loading device models at once.
PreviewControllers::PreviewControllers(Inputs inputs, QObject* parent) : QObject(parent), m_inputs(std::move(inputs))
{
    if (!m_inputs.deviceModels)
        m_inputs.deviceModels = [](std::set<Device::Family> families, std::stop_token stop) {
            return XcodeSimulatorRunDestination::availableDevices(std::move(families), std::move(stop));
        };
    update();
}

PreviewControllers::~PreviewControllers()
{
    // The watches go first, so no source calls into the object while the rest is taken down. The
    // model load is cancelled explicitly because its handle is shared and dropping this pointer
    // need not end it.
    m_watches.clear();
    m_runTargetsTask.reset();
    if (m_xcodeSimulatorDevicesStatus.loading)
        m_xcodeSimulatorDevicesStatus.loading->cancel();
}

// Puts the controllers to rest while the object still exists. After this, update and
// scheduleUpdate return at once, which also makes an update that is already queued do nothing. The
// session is borrowed, so the pointer is cleared here and session() gives null from then on.
void PreviewControllers::retire()
{
    m_retired = true;
    m_inputs.session = nullptr;
    m_watches.clear();
    m_runTargetsTask.reset();
    if (m_xcodeSimulatorDevicesStatus.loading)
        m_xcodeSimulatorDevicesStatus.loading->cancel();
}

// For an agent project the reference settles which controller serves it, with the window's own
// passed to resolve as the fallback. Any other project, or none, gets the window's controller as
// it is, which may be null.
std::shared_ptr<AgentProjectController> PreviewControllers::controller() const
{
    auto fallback = m_inputs.controller ? m_inputs.controller() : nullptr;
    const OpenProject open = project();
    const auto* reference = open.reference();
    if (!reference || !reference->isAgentProject())
        return fallback;
    return AgentProjectController::resolve(*reference, std::move(fallback));
}

bool PreviewControllers::isServerHosted() const
{
    const OpenProject open = project();
    const auto* reference = open.reference();
    return reference && reference->isAgentProject();
}

// The aliasing constructor with an empty owner gives a pointer that neither counts nor deletes. A
// copy of it therefore does not keep the session alive, and no holder may use it after the session
// ends.
std::shared_ptr<VorlixClient::Session> PreviewControllers::session() const
{
    // The window lives only while its session does; the groups borrow it.
    return std::shared_ptr<VorlixClient::Session>(std::shared_ptr<void>(), m_inputs.session);
}

// Null has several causes: the project is not an agent project, there is no controller, or the
// controller's list has no state for the ID. Callers treat them alike and use their defaults.
std::shared_ptr<AgentProjectState> PreviewControllers::agentProjectState() const
{
    const auto projectID = project().agentProjectID();
    const auto controller = projectID ? this->controller() : nullptr;
    return controller ? controller->projectList().state(*projectID) : nullptr;
}

std::optional<BuildProject> PreviewControllers::buildProject() const
{
    const OpenProject open = project();
    const auto* reference = open.reference();
    if (!reference)
        return std::nullopt;
    // A classic project has to be found in the session. Until its ID appears there, nothing can be
    // built and projectToBuildID is empty; the storage watches then lead to an update that sees
    // the new ID and configures the groups.
    if (const auto classicID = open.classicProjectID()) {
        if (!m_inputs.session)
            return std::nullopt;
        const auto projects = m_inputs.session->projects();
        const auto found = projects.find(*classicID);
        return found == projects.end() ? std::nullopt : std::optional(BuildProject(found->second));
    }
    const auto projectID = open.agentProjectID();
    const auto controller = this->controller();
    const auto state = agentProjectState();
    // An agent project does not wait for its state: without a controller it is called "Project",
    // and without a state it takes the default platforms. The groups can so be made early, since
    // the project ID comes from the reference.
    return BuildProject(*reference, controller ? controller->projectList().projectName(*projectID) : "Project", "1.0",
        std::string(defaultVersionString), {}, std::nullopt, SymbolAppIconConfiguration::defaultConfiguration(),
        state ? state->supportedPlatforms() : SupportedPlatforms(true, false, false, false));
}

std::optional<std::string> PreviewControllers::projectToBuildID() const
{
    const auto project = buildProject();
    return project ? std::optional(project->projectID()) : std::nullopt;
}

SupportedPlatforms PreviewControllers::supportedPlatforms() const
{
    if (const auto state = agentProjectState())
        return state->supportedPlatforms();
    // The same default as in buildProject, so the device families and the project to build agree
    // while no state is known.
    return SupportedPlatforms(true, false, false, false);
}

std::set<Device::Family> PreviewControllers::previewDeviceFamilies() const
{
    // The prefix is needed because the member of the same name hides the free function. The result
    // is turned into a set so that update compares families by content, and a different order or a
    // repeat does not reload the models.
    const auto families = vorlix::previewDeviceFamilies(supportedPlatforms());
    return { families.begin(), families.end() };
}

Device::Family PreviewControllers::xcodeSimulatorDeviceFamily() const
{
    return ExternalRunTargetSelection::simulatorFamily(m_selectedXcodeSimulatorModel, supportedPlatforms());
}

std::set<RequiredRuntimePlatform> PreviewControllers::requiredRuntimePlatforms() const
{
    // iOS is in the set whatever the project supports; support for watchOS makes it two entries.
    std::set<RequiredRuntimePlatform> platforms { RequiredRuntimePlatform::iOS };
    if (supportedPlatforms().watchOS)
        platforms.insert(RequiredRuntimePlatform::watchOS);
    return platforms;
}

std::vector<EmbeddedPreviewTab> PreviewControllers::embeddedPreviewTabs() const
{
    std::vector<PreviewSlotSnapshot> snapshots;
    const auto state = isServerHosted() ? agentProjectState() : nullptr;
    // A server state whose preview group is not ready gives no tabs at all; the window's own group
    // is looked at only when there is no such state.
    if (state) {
        if (const auto group = state->readyPreviewGroup())
            snapshots = group->previewSlots;
    } else if (m_embeddedPreviewController) {
        snapshots = m_embeddedPreviewController->previewSlots();
    }
    std::vector<EmbeddedPreviewTab> tabs;
    tabs.reserve(snapshots.size());
    // Each snapshot becomes a tab of its own in the same order, so three slots give three tabs.
    // The snapshots are a local copy, which is why they can be moved out.
    for (auto& slot : snapshots)
        tabs.push_back(EmbeddedPreviewTab { std::move(slot), std::nullopt });
    return tabs;
}

// Here a server state without a ready group falls through to the window's own group, unlike in
// embeddedPreviewTabs. If there is no such group either, the list is empty.
std::vector<PreviewSlotID> PreviewControllers::runnableSlotIDs() const
{
    if (const auto state = isServerHosted() ? agentProjectState() : nullptr) {
        if (const auto group = state->readyPreviewGroup())
            return group->runnableSlotIDs;
    }
    if (m_embeddedPreviewController)
        return m_embeddedPreviewController->state().runnableSlotIDs().value();
    return {};
}

// The pair differs when the project or its build configuration does, which is what makes update
// reload the targets. A missing revision counts as 0, so going from none to 0 reloads nothing,
// while going from 0 to 1 does.
PreviewControllers::ExternalRunTargetsReloadID PreviewControllers::externalRunTargetsReloadID() const
{
    const auto state = agentProjectState();
    const auto revision = state ? state->buildConfigurationRevision() : std::nullopt;
    return { projectToBuildID(), revision.value_or(0) };
}

void PreviewControllers::resetControllers()
{
    m_externalRunTargets.clear();
    m_externalRunTargetSelection = {};
    // Auto run is taken away before the pointer is dropped, because another holder may keep the
    // group alive and it would go on running at each code change.
    if (m_embeddedPreviewController)
        m_embeddedPreviewController->setAutoRunSource(std::nullopt, std::nullopt);
    m_embeddedPreviewController.reset();
    if (m_xcodeSimulatorDevicesStatus.loading)
        m_xcodeSimulatorDevicesStatus.loading->cancel();
    m_xcodeSimulatorDevicesStatus = {};
    m_selectedXcodeSimulatorModel.reset();
    m_xcodeSimPreviewController.reset();
    m_macPreviewController.reset();
    m_devicePreviewController.reset();
    m_activeDevice.reset();
}

// Fits the groups to the window's project, or clears them when there is no project to build. A
// classic project gets an embedded group that runs by itself, an agent project gets none, and a
// Remote reference gets neither a Simulator nor a Mac group. update calls this on its first pass
// and whenever the ID of the project to build changes.
void PreviewControllers::configurePreviewControllers()
{
    const OpenProject open = project();
    // Copied before anything is reset, so the old Mac group is still there to be stopped once the
    // new groups stand.
    const auto previousMac = m_macPreviewController;
    const auto build = buildProject();
    if (!open.reference() || !build) {
        resetControllers();
    } else {
        const auto families = previewDeviceFamilies();
        // Cleared for every project, and filled again only for a classic one, so a group from the
        // project before cannot linger.
        m_embeddedPreviewController.reset();
        if (const auto classicID = open.classicProjectID()) {
            auto embedded = std::make_shared<EmbeddedController>(session(), EmbeddedRunDestination(Device::Family::any));
            // The classic project runs on every change of its live code, once the window holds
            // that project's stream.
            std::optional<AutoRunSource> source;
            const auto connection = m_inputs.socketConnection ? m_inputs.socketConnection() : nullptr;
            // The connection must belong to this project, or another project's code would start
            // runs here. With no matching connection the group gets an empty source and does not
            // run by itself.
            if (connection && connection->projectID() == *classicID) {
                std::weak_ptr<EditorSocketConnection> weak = connection;
                source = AutoRunSource(CodeAutoRunSource {
                    CodeAutoRunSource::ID::of(connection.get()),
                    connection->hasReceivedInitialContent().value(),
                    [weak] {
                        // The connection is locked on each call, so the reader gets the code as it
                        // stands then, or an empty string once the connection is gone.
                        const auto live = weak.lock();
                        return live ? live->content().code : std::string();
                    },
                    [connection](std::stop_token stop) { return connection->waitForInitialContentLoad(std::move(stop)); },
                    [connection] { return connection->codeChanges(); },
                });
            }
            embedded->setAutoRunSource(std::move(source), build);
            m_embeddedPreviewController = std::move(embedded);
        }
        if (m_xcodeSimulatorDevicesStatus.loading)
            m_xcodeSimulatorDevicesStatus.loading->cancel();
        m_xcodeSimulatorDevicesStatus = {};
        // A chosen model outlives a change of project as long as its family still fits. If it is
        // dropped, loadDeviceModels picks the first model of the next list.
        if (m_selectedXcodeSimulatorModel && !families.contains(m_selectedXcodeSimulatorModel->family))
            m_selectedXcodeSimulatorModel.reset();
        const auto* reference = open.reference();
        // windowBuildSource has no source for a Remote reference, so such a project gets no groups
        // that would build on this machine.
        if (!std::holds_alternative<ProjectReference::Remote>(reference->value)) {
            // Stays empty unless the project has an agent ID; both groups below share the same
            // folder.
            std::optional<std::filesystem::path> buildFolder;
            if (const auto agentID = open.agentProjectID())
                buildFolder = ProjectStorage::buildURL(*agentID);
            m_xcodeSimPreviewController = std::make_shared<XcodeSimController>(
                session(), XcodeSimulatorRunDestination(primaryDeviceFamily(supportedPlatforms())), buildFolder);
            m_macPreviewController = std::make_shared<MacController>(session(), MacRunDestination(), buildFolder);
            // The new group starts on the project's primary device family, so the kept model is
            // selected again to put it into the group's first slot.
            if (m_selectedXcodeSimulatorModel)
                selectXcodeSimulatorModel(m_selectedXcodeSimulatorModel);
            reloadXcodeSimulatorDevices();
        } else {
            m_xcodeSimPreviewController.reset();
            m_macPreviewController.reset();
        }
        m_devicePreviewController.reset();
        m_activeDevice.reset();
    }
    // Only the previous Mac run is stopped; the other groups end with their last holder.
    if (previousMac)
        detach(stopGroup(previousMac), previewsLogger());
    // The groups are new, so the subscriptions to the old ones have to be replaced here and not
    // only on the next pass.
    watchSources();
    changed();
}

void PreviewControllers::reloadXcodeSimulatorDevices()
{
    // The cancelled load can still finish later, but it sees the stop request and leaves the newer
    // list alone.
    if (m_xcodeSimulatorDevicesStatus.loading)
        m_xcodeSimulatorDevicesStatus.loading->cancel();
    const auto families = previewDeviceFamilies();
    if (m_selectedXcodeSimulatorModel && !families.contains(m_selectedXcodeSimulatorModel->family))
        m_selectedXcodeSimulatorModel.reset();
    // Without families there is nothing to load, and resetting the whole status also lets the
    // cancelled task go.
    if (families.empty()) {
        m_xcodeSimulatorDevicesStatus = {};
    } else {
        // Emptied before the task is made, because a loader that answers at once fills the list
        // while the handle is still being constructed. Clearing it afterwards would throw those
        // models away.
        m_xcodeSimulatorDevicesStatus.models.clear();
        auto loading
            = std::make_shared<TaskHandle>([previews = QPointer(this), loader = m_inputs.deviceModels, families](
                                               std::stop_token stop) { return loadDeviceModels(previews, loader, families, stop); });
        // A loader that answers at once has written its models already.
        if (!loading->isFinished())
            m_xcodeSimulatorDevicesStatus.loading = std::move(loading);
    }
    changed();
}

// Gets all it needs by value and touches the object only through the QPointer, because the object
// may be destroyed while the loader works.
Task<> PreviewControllers::loadDeviceModels(
    QPointer<PreviewControllers> previews, DeviceModelLoader loader, std::set<Device::Family> families, std::stop_token stop)
{
    Settled<std::vector<DeviceModel>> loaded = co_await settled(loader(std::move(families), stop));
    // A failed load is an empty list; a load a newer one replaced writes nothing.
    if (stop.stop_requested() || !previews)
        co_return;
    std::vector<DeviceModel> models = loaded.failed() ? std::vector<DeviceModel> {} : std::move(*loaded.value);
    // Copied before the list is moved into the status below, after which models can no longer be
    // read.
    const std::optional<DeviceModel> first = models.empty() ? std::nullopt : std::optional(models.front());
    // The finished task is let go last: it is the one running this.
    const auto running = std::move(previews->m_xcodeSimulatorDevicesStatus.loading);
    previews->m_xcodeSimulatorDevicesStatus = { nullptr, std::move(models) };
    // A model kept from before, or chosen during the load, stays. Otherwise the first of the list
    // is selected, and an empty list selects none.
    if (!previews->m_selectedXcodeSimulatorModel)
        previews->selectXcodeSimulatorModel(first);
    previews->changed();
    // The empty function only carries the handle to the next turn of the event loop, by which time
    // this coroutine has run to its end.
    if (running)
        QMetaObject::invokeMethod(
            previews, [running] {}, Qt::QueuedConnection);
}

void PreviewControllers::selectXcodeSimulatorModel(std::optional<DeviceModel> model)
{
    m_selectedXcodeSimulatorModel = model;
    // Pruned after the new model is stored, because xcodeSimulatorDeviceFamily works from the
    // selected model. In the other order the target would be checked against the family of the old
    // one.
    m_externalRunTargetSelection.pruneSimulatorApp(m_externalRunTargets, xcodeSimulatorDeviceFamily());
    changed();
    if (!m_xcodeSimPreviewController || !model)
        return;
    const auto slotIDs = m_xcodeSimPreviewController->state().slotIDs();
    if (slotIDs.empty())
        return;
    const auto& snapshots = m_xcodeSimPreviewController->previewSlots();
    // The comparison is by name: if the first slot is already labelled with the model's name, it
    // is left as it is, so selecting the same model twice does not replace the slot.
    if (!snapshots.empty() && snapshots.front().label == model->name)
        return;
    m_xcodeSimPreviewController->replaceSlot(slotIDs.front(), XcodeSimulatorRunDestination(*model), false);
}

Task<> PreviewControllers::reloadExternalRunTargets(QPointer<PreviewControllers> previews, std::stop_token stop)
{
    if (!previews || !previews->buildProject())
        co_return;
    // A failed source is treated like an empty one: the target list becomes empty and the
    // selection is pruned against that, so targets of an earlier configuration do not stay on
    // offer.
    Settled<std::optional<BuildSettings::Source>> source = co_await settled(previews->buildSettingsSource(stop));
    // A stopped reload leaves list and selection untouched, as it may have been replaced by one
    // for a newer configuration. The object may also have gone during the wait.
    if (stop.stop_requested() || !previews)
        co_return;
    std::vector<RunTargetOption> targets;
    if (!source.failed() && *source.value)
        targets = RunTargetOption::options(**source.value);
    previews->m_externalRunTargets = targets;
    ExternalRunTargetSelection selection = previews->m_externalRunTargetSelection;
    selection.prune(targets, previews->xcodeSimulatorDeviceFamily());
    previews->m_externalRunTargetSelection = std::move(selection);
    previews->changed();
}

// Chooses by preference: the selected tab if it can run, then the first tab that can, then the
// selected tab even if it cannot, then the first tab, then none. With tabs A, B and C, B selected
// and only C runnable, C is chosen; if none can run, B stays; if B is gone as well, A is chosen.
void PreviewControllers::reconcileSelectedEmbeddedPreviewTab()
{
    const auto tabs = embeddedPreviewTabs();
    const auto runnableList = runnableSlotIDs();
    const std::set<PreviewSlotID> runnable(runnableList.begin(), runnableList.end());
    const auto isRunnable = [&](const EmbeddedPreviewTab& tab) {
        return std::ranges::any_of(tab.slotIDs(), [&](const PreviewSlotID& id) { return runnable.contains(id); });
    };
    const auto firstRunnable = std::ranges::find_if(tabs, isRunnable);
    std::optional<EmbeddedPreviewTab> selected;
    // Matched by the ID of the primary slot, so a tab whose snapshot has changed in other ways
    // still counts as the same one.
    const auto same = m_selectedEmbeddedPreviewTab ? std::ranges::find(tabs, m_selectedEmbeddedPreviewTab->primarySlot.id,
                          [](const EmbeddedPreviewTab& tab) { return tab.primarySlot.id; })
                                                   : tabs.end();
    if (same != tabs.end()) {
        // Taken from the new list instead of keeping the old value, so the selection carries the
        // slot's current snapshot.
        selected = *same;
        if (!isRunnable(*same) && firstRunnable != tabs.end())
            selected = *firstRunnable;
    } else if (firstRunnable != tabs.end()) {
        selected = *firstRunnable;
    } else if (!tabs.empty()) {
        selected = tabs.front();
    }
    // Without this return each reconciling pass would announce a change even when the selection
    // stayed the same.
    if (selected == m_selectedEmbeddedPreviewTab)
        return;
    m_selectedEmbeddedPreviewTab = std::move(selected);
    changed();
}

// Stores the tab as given; update fits it to the existing tabs the next time the tabs or the
// runnable slots change.
void PreviewControllers::selectEmbeddedPreviewTab(std::optional<EmbeddedPreviewTab> tab)
{
    m_selectedEmbeddedPreviewTab = std::move(tab);
    changed();
}

void PreviewControllers::selectXcodeSimulatorTarget(std::optional<std::string> id)
{
    m_externalRunTargetSelection.setXcodeSimulatorTarget(std::move(id));
    changed();
}

void PreviewControllers::selectMacTarget(std::optional<std::string> id)
{
    m_externalRunTargetSelection.setMacTarget(std::move(id));
    changed();
}

void PreviewControllers::selectPhysicalTarget(Device::Family family, std::optional<std::string> id)
{
    m_externalRunTargetSelection.setPhysicalTarget(family, std::move(id));
    changed();
}

// A source function from the inputs takes precedence over the window's own. Otherwise the
// connection and the project are passed by value, so the task does not depend on this object while
// it waits.
Task<std::optional<BuildSettings::Source>> PreviewControllers::buildSettingsSource(std::stop_token stop) const
{
    if (m_inputs.buildSettingsSource)
        return m_inputs.buildSettingsSource(std::move(stop));
    return windowBuildSource(m_inputs.socketConnection ? m_inputs.socketConnection() : nullptr, project(), std::move(stop));
}

Task<std::optional<BuildSettings::Source>> PreviewControllers::windowBuildSource(
    std::shared_ptr<EditorSocketConnection> connection, OpenProject project, std::stop_token stop)
{
    // A classic project builds its live code, once the window holds that project's stream.
    if (const auto classicID = project.classicProjectID()) {
        if (!connection || connection->projectID() != *classicID)
            co_return std::nullopt;
        co_return BuildSettings::Source::code(connection->content().code);
    }
    const auto* reference = project.reference();
    const auto agentID = project.agentProjectID();
    // Beyond the classic case only an agent project with a folder on this machine can be built;
    // everything else has no source.
    if (!reference || !agentID || std::holds_alternative<ProjectReference::Remote>(reference->value))
        co_return std::nullopt;
    const auto folder = ProjectStorage::projectURL(*agentID);
    std::error_code error;
    // The overload with an error code does not throw, so a folder that cannot be examined is
    // treated like a missing one.
    if (!folder || !std::filesystem::is_directory(*folder, error))
        co_return std::nullopt;
    Settled<BuildSettings::Source> resolved = co_await settled(BuildSettings::Source::resolve(*folder, stop));
    // Has to come before the fallback: a stop can also surface as a failed resolve, and would then
    // pass for a folder the importer cannot read.
    checkCancellation(stop);
    // A folder the importer cannot read is still built as a folder.
    co_return resolved.failed() ? BuildSettings::Source::directory(*folder) : std::move(*resolved.value);
}

// Gathers changes into one pass: ten notifications in the same turn set the flag once and lead to
// a single update. Queueing also keeps update, which replaces the watches, from running inside the
// notification of one of them.
void PreviewControllers::scheduleUpdate()
{
    if (m_updateQueued || m_retired)
        return;
    m_updateQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before update runs, so a change raised during the pass queues another one
            // and is not lost.
            m_updateQueued = false;
            update();
        },
        Qt::QueuedConnection);
}

// Compares the window's sources with what the last pass stored and redoes only the parts whose
// input differs; the first pass does them all. The groups come first, because the tabs and
// runnable slots read further down are taken from them.
void PreviewControllers::update()
{
    if (m_retired)
        return;
    const bool appearing = !m_hasAppeared;
    m_hasAppeared = true;
    bool configured = false;
    // The test for the first pass is needed because a window without a project has an empty ID,
    // which may equal the stored one, and its groups and watches must still be set up.
    if (const auto id = projectToBuildID(); appearing || id != m_configuredProjectID) {
        m_configuredProjectID = id;
        configurePreviewControllers();
        configured = true;
    }
    // The configuration loads the models itself; the families are only followed afterwards.
    if (const auto families = previewDeviceFamilies(); families != m_loadedFamilies || appearing) {
        m_loadedFamilies = families;
        if (!configured)
            reloadXcodeSimulatorDevices();
    }
    if (const auto reloadID = externalRunTargetsReloadID(); appearing || !(reloadID == m_runTargetsReloadID)) {
        // Stored when the reload starts, not when it ends, so the passes that follow do not start
        // it again while it is running.
        m_runTargetsReloadID = reloadID;
        m_runTargetsTask = std::make_unique<TaskHandle>(
            [previews = QPointer(this)](std::stop_token stop) { return reloadExternalRunTargets(previews, stop); });
    }
    std::vector<std::vector<PreviewSlotID>> tabSlotIDs;
    for (const auto& tab : embeddedPreviewTabs())
        tabSlotIDs.push_back(tab.slotIDs());
    auto runnable = runnableSlotIDs();
    // The tabs are compared by their slot IDs alone; a slot whose snapshot changes in other ways
    // does not trigger a new choice of tab.
    const bool tabsChanged = appearing || tabSlotIDs != m_tabSlotIDs;
    const bool runnableChanged = runnable != m_runnableSlotIDs;
    m_tabSlotIDs = std::move(tabSlotIDs);
    m_runnableSlotIDs = std::move(runnable);
    if (tabsChanged || runnableChanged)
        reconcileSelectedEmbeddedPreviewTab();
    // The states and subscriptions may have been replaced since the last pass, so the watches are
    // made afresh on every pass. configurePreviewControllers has already done so when it ran.
    if (!configured)
        watchSources();
    changed();
}

// Subscribes to everything the next pass depends on, in two ways. Sources that decide the groups,
// families, targets or tabs queue a full update; those that only alter what is shown, such as a
// run's status, pass the change on at once through changed().
void PreviewControllers::watchSources()
{
    std::vector<ObservableSubscription> watches;
    const auto later = [this] { scheduleUpdate(); };
    watches.push_back(m_inputs.project.observe(later));
    if (m_inputs.session) {
        watches.push_back(m_inputs.session->storageChanges().observe([later](std::uint64_t) { later(); }));
        watches.push_back(m_inputs.session->storage().projects().changes().observe([later](std::uint64_t) { later(); }));
        watches.push_back(m_inputs.session->speculativeChangesChanges().observe([later](std::uint64_t) { later(); }));
    }
    // Watched even while the project has no state yet: when one appears, the update this queues
    // comes back here and adds the watches on the state itself.
    if (const auto controller = this->controller())
        watches.push_back(controller->statesByID.changes().observe([later](std::uint64_t) { later(); }));
    if (const auto state = agentProjectState()) {
        watches.push_back(state->listSupportedPlatforms.changes().observe([later](std::uint64_t) { later(); }));
        watches.push_back(state->projectContentSubscription.changes().observe([later](std::uint64_t) { later(); }));
        watches.push_back(state->simulatorSubscription.changes().observe([later](std::uint64_t) { later(); }));
        // Which controls a server's slot offers follows the device it is known to run on.
        watches.push_back(state->simulatorDeviceInfoBySlotID.changes().observe([this](std::uint64_t) { changed(); }));
        // Both the subscription and what it currently holds are watched. If the held object is
        // replaced, the watch above queues an update, which subscribes to the new one.
        if (const auto& content = state->projectContentSubscription.value())
            watches.push_back(content->observableState().observe([later](const auto&) { later(); }));
        if (const auto& simulator = state->simulatorSubscription.value())
            watches.push_back(simulator->observableState().observe([later](const auto&) { later(); }));
    }
    const auto tell = [this] { changed(); };
    if (const auto& embedded = m_embeddedPreviewController) {
        watches.push_back(embedded->state().previewSlots().observe([later](const auto&) { later(); }));
        watches.push_back(embedded->state().runnableSlotIDs().observe([later](const auto&) { later(); }));
        watches.push_back(embedded->status().observe([tell](const RunStatus&) { tell(); }));
    }
    // These slots do not feed the embedded tabs, so unlike the embedded group's slots a change in
    // them needs no full update.
    if (const auto& simulator = m_xcodeSimPreviewController) {
        watches.push_back(simulator->status().observe([tell](const RunStatus&) { tell(); }));
        watches.push_back(simulator->state().previewSlots().observe([tell](const auto&) { tell(); }));
    }
    if (const auto& mac = m_macPreviewController)
        watches.push_back(mac->status().observe([tell](const RunStatus&) { tell(); }));
    if (const auto& device = m_devicePreviewController)
        watches.push_back(device->status().observe([tell](const RunStatus&) { tell(); }));
    // The old watches go after the new ones are made: one of them may be telling right now.
    std::swap(m_watches, watches);
    // The function does nothing but hold the old watches until the next turn. If this object is
    // destroyed first, Qt discards the queued call and the watches go with it.
    QMetaObject::invokeMethod(
        this, [old = std::make_shared<std::vector<ObservableSubscription>>(std::move(watches))] {}, Qt::QueuedConnection);
}

} // namespace vorlix
