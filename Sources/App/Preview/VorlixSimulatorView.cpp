/*
 * Turns the window's observed values into one pane content at a time and keeps its widgets in step
 * with them. A watch calls scheduleRefresh, which queues one turn that may renew the inner watches
 * and then runs refresh: facts are read, chooseContent picks a case, replaceContent rebuilds when
 * the case changed, and the slot or Mac refreshers update what stays. The outer watches last as
 * long as the view, while the inner ones hang on the current controllers and project state. The
 * group told to appear is held in m_appearedGroup, so that the same one is told to disappear.
 */
#include "App/Preview/VorlixSimulatorView.h"

#include "App/Kit/BusyIndicator.h"
#include "App/Preview/AgentSimulatorContent.h"
#include "App/Preview/PausedSimulatorSlotView.h"
#include "App/Preview/PreviewSlotRules.h"
#include "App/SimulatorSetup/SimulatorSetupView.h"
#include "ProjectClient/Controller/AgentProjectController.h"
#include "ProjectClient/Controller/AgentProjectState.h"
#include "Base/Async/Detach.h"
#include "SimulatorViews/SimulatorView.h"
#include "UIShared/Controls/StandardButtons.h"
#include "UIShared/Views/ContentUnavailableView.h"

#include <QBoxLayout>
#include <QGraphicsOpacityEffect>
#include <QMetaObject>
#include <QPushButton>

#include <algorithm>

namespace vorlix {

namespace {

using Content = VorlixSimulatorView::Content;
using Kind = VorlixSimulatorView::Facts::Kind;

const Logger& paneLogger()
{
    static const Logger logger("app.vorlix", "AppPreviewPane");
    return logger;
}

// The pointer is taken by value so that the coroutine's frame owns the controller until stop has
// finished, even if the environment lets go of it meanwhile. The two helpers below do the same.
Task<> stopGroup(std::shared_ptr<MacPreviewController> group)
{
    co_await group->stop();
}

Task<> leaveGroup(std::shared_ptr<EmbeddedPreviewController> group)
{
    co_await group->disappear();
}

Task<> runGroupSlot(std::shared_ptr<EmbeddedPreviewController> group, PreviewSlotID id)
{
    co_await group->runSlot(id);
}

Kind kindOf(const OpenProject& project)
{
    const auto* reference = project.reference();
    // Without a reference the project is a new one. A reference that holds neither a classic nor
    // an agent id counts as remote.
    if (!reference)
        return Kind::newProject;
    if (std::holds_alternative<ClassicProjectID>(reference->value))
        return Kind::classic;
    return std::holds_alternative<AgentProjectID>(reference->value) ? Kind::agent : Kind::remote;
}

// Keeps its place in the row while hidden, so the button between two of them stays centred.
BusyIndicator* rowIndicator(QWidget* parent)
{
    auto* indicator = new BusyIndicator(14, parent);
    // A hidden widget would give up its space in the layout, while one drawn at opacity 0 keeps
    // it. setGraphicsEffect makes the indicator the owner of the effect.
    auto* opacity = new QGraphicsOpacityEffect(indicator);
    opacity->setOpacity(0);
    indicator->setGraphicsEffect(opacity);
    return indicator;
}

void setShown(BusyIndicator* indicator, bool shown)
{
    // Works through the effect that rowIndicator installed; an indicator without one is left as it
    // is.
    if (auto* opacity = qobject_cast<QGraphicsOpacityEffect*>(indicator->graphicsEffect()))
        opacity->setOpacity(shown ? 1 : 0);
}

} // namespace

// The order of the tests is the rule here. An observed agent project with setup complete, a
// project file and only macOS gives macPanel; add iPhone and it gives agentSlots. With the
// server's setup incomplete it gives setupForm, whatever the platforms are.
Content VorlixSimulatorView::chooseContent(const Facts& facts)
{
    if (facts.kind == Kind::newProject)
        return Content::nothing;
    // An agent or remote project that is not observed skips this block and is judged by the local
    // checks below, like a classic one.
    if ((facts.kind == Kind::agent || facts.kind == Kind::remote) && facts.isObserved) {
        // The form is built from this window's setup inputs, so a remote project gets a message
        // that points to its host instead.
        if (facts.isServerSetupIncomplete)
            return facts.kind == Kind::remote ? Content::setupRequiredOnHost : Content::setupForm;
        // An empty optional does not equal false, so an answer not yet known goes on to the
        // platforms. Testing with ! would treat unknown as missing.
        if (facts.hasProjectFile == false)
            return Content::noProjectFile;
        const auto& platforms = facts.platforms;
        // One of these platforms is enough to show slots, even if the app also targets macOS.
        if (platforms.iPhone || platforms.iPad || platforms.watchOS)
            return Content::agentSlots;
        return platforms.macOS ? Content::macPanel : Content::previewNotAvailable;
    }
    if (!facts.isSetupComplete)
        return Content::setupForm;
    // Both are needed for local slots: refreshLocalSlot uses the controller without a null test,
    // and the slot ids come from the selected tab.
    if (!facts.hasEmbeddedController || !facts.hasSelectedTab)
        return Content::nothing;
    return Content::localSlots;
}

VorlixSimulatorView::VorlixSimulatorView(Inputs inputs, QWidget* parent) : QWidget(parent), m_inputs(std::move(inputs))
{
    setObjectName(QStringLiteral("app-preview-pane"));
    setAccessibleName(QStringLiteral("App Preview"));
    // An empty environment stands in for a missing one, so the other methods can dereference it
    // without a test.
    if (!m_inputs.environment)
        m_inputs.environment = std::make_shared<ProjectWindowEnvironment>();
    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    auto& environment = *m_inputs.environment;
    // Asks for a rewatch too, since such a change can replace the controller or state that the
    // inner watches hang on.
    const auto changed = [this](const auto&) { scheduleRefresh(true); };
    m_environmentWatches.push_back(environment.embeddedPreviewController.observe(changed));
    m_environmentWatches.push_back(environment.selectedEmbeddedPreviewTab.observe(changed));
    m_environmentWatches.push_back(environment.macPreviewController.observe(changed));
    m_environmentWatches.push_back(environment.macRunAction.observe(changed));
    m_environmentWatches.push_back(environment.supportedPlatforms.observe(changed));
    m_environmentWatches.push_back(environment.agentProjectState.observe(changed));
    m_environmentWatches.push_back(m_inputs.project.observe([this] { scheduleRefresh(true); }));
    // The manager is optional; without one, facts reports setup as not complete.
    if (m_inputs.setup.manager)
        m_environmentWatches.push_back(m_inputs.setup.manager->stateChanges().observe(changed));
    // Watching comes before the first draw, so that a change set off by that draw, for instance by
    // appear, can still queue another.
    rewatch();
    refresh();
}

VorlixSimulatorView::~VorlixSimulatorView()
{
    // The watches capture this, so they go before the group is told to leave and before the
    // members are destroyed.
    m_environmentWatches.clear();
    m_watches.clear();
    leaveLocalSlots();
}

// Looks first at the state the environment holds, then at the project list of the controller
// serving the project. It is null for a project without an agent project id, and also when no
// controller is found.
std::shared_ptr<AgentProjectState> VorlixSimulatorView::agentState() const
{
    const auto project = m_inputs.project.get();
    const auto projectID = project.agentProjectID();
    if (!projectID)
        return nullptr;
    if (const auto& state = m_inputs.environment->agentProjectState.value())
        return state;
    const auto* reference = project.reference();
    const auto fallback = m_inputs.controller ? m_inputs.controller() : nullptr;
    const auto serving = reference ? AgentProjectController::resolve(*reference, fallback) : fallback;
    return serving ? serving->projectList().state(*projectID) : nullptr;
}

// Reads everything afresh and keeps nothing. Without a project state the server's fields stay at
// their defaults, isObserved among them, which sends chooseContent to the local checks.
VorlixSimulatorView::Facts VorlixSimulatorView::facts() const
{
    Facts facts;
    facts.kind = kindOf(m_inputs.project.get());
    if (const auto state = agentState()) {
        facts.isObserved = state->isObservedByEditor();
        const auto simulator = state->simulatorState();
        facts.isServerSetupIncomplete = simulator && simulator->isSetupIncomplete;
        facts.hasProjectFile = state->hasProjectFile();
    }
    const auto& environment = *m_inputs.environment;
    facts.platforms = environment.supportedPlatforms.value();
    facts.isSetupComplete = m_inputs.setup.manager && m_inputs.setup.manager->state().isComplete();
    facts.hasEmbeddedController = environment.embeddedPreviewController.value() != nullptr;
    facts.hasSelectedTab = environment.selectedEmbeddedPreviewTab.value().has_value();
    return facts;
}

// Gathers several changes into one redraw. Calls with false, true and false before the loop turns
// queue one function, which rewatches once and refreshes once.
void VorlixSimulatorView::scheduleRefresh(bool rewatch)
{
    // Set before the early return, or a rewatch asked for while a plain refresh is already queued
    // would be lost.
    m_needsRewatch = m_needsRewatch || rewatch;
    if (m_isRefreshQueued)
        return;
    m_isRefreshQueued = true;
    // Queued, so that rewatch never destroys a subscription from within that subscription's own
    // callback. With this as the context object, Qt drops the call if the view is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the work, so that a change caused by rewatch or refresh queues a
            // further turn instead of being swallowed.
            m_isRefreshQueued = false;
            if (std::exchange(m_needsRewatch, false))
                this->rewatch();
            refresh();
        },
        Qt::QueuedConnection);
}

// Drops the inner watches and places new ones on the objects current now. Values that only affect
// the drawing use told; those that hold another watched object use rewatchOn.
void VorlixSimulatorView::rewatch()
{
    m_watches.clear();
    const auto told = [this](const auto&) { scheduleRefresh(false); };
    const auto rewatchOn = [this](const auto&) { scheduleRefresh(true); };
    const auto& environment = *m_inputs.environment;
    if (const auto& group = environment.embeddedPreviewController.value()) {
        m_watches.push_back(group->state().previewSlots().observe(told));
        m_watches.push_back(group->state().runnableSlotIDs().observe(told));
        m_watches.push_back(group->state().isPreviewLimitReached().observe(told));
        m_watches.push_back(group->slotRecordsByID().observe(told));
    }
    if (const auto& mac = environment.macPreviewController.value())
        m_watches.push_back(mac->status().observe(told));
    if (const auto state = agentState()) {
        m_watches.push_back(state->editorObservationCount.changes().observe(told));
        // When the subscription is replaced, the watch on its observableState below still hangs on
        // the old one, so this change has to rebuild the watches. The project content subscription
        // follows the same rule.
        m_watches.push_back(state->simulatorSubscription.changes().observe(rewatchOn));
        m_watches.push_back(state->previousSimulatorState.changes().observe(told));
        m_watches.push_back(state->simulatorDeviceInfoBySlotID.changes().observe(told));
        m_watches.push_back(state->hasRenderedFirstFrameBySlotID.changes().observe(told));
        m_watches.push_back(state->remoteStreamsBySlotID.changes().observe(told));
        if (const auto& subscription = state->simulatorSubscription.value())
            m_watches.push_back(subscription->observableState().observe(told));
        m_watches.push_back(state->projectContentSubscription.changes().observe(rewatchOn));
        m_watches.push_back(state->previousProjectContentState.changes().observe(told));
        if (const auto& subscription = state->projectContentSubscription.value())
            m_watches.push_back(subscription->observableState().observe(told));
    }
}

void VorlixSimulatorView::refresh()
{
    const Content content = chooseContent(facts());
    // m_content starts as nothing, so without m_hasContent a first choice of nothing would look
    // unchanged and no widget would be built.
    if (!m_hasContent || content != m_content)
        replaceContent(content);
    // Only these contents are updated in place. The messages and the setup form are left alone
    // until the choice changes.
    if (m_content == Content::localSlots || m_content == Content::agentSlots)
        refreshSlots();
    else if (m_content == Content::macPanel)
        refreshMacPanel();
}

void VorlixSimulatorView::leaveLocalSlots()
{
    // The exchange empties the field, so a second call does nothing and both replaceContent and
    // the destructor may call this. The detached task keeps its own hold on the group, so it can
    // outlast the view.
    if (const auto group = std::exchange(m_appearedGroup, nullptr))
        detach(leaveGroup(group), paneLogger());
}

void VorlixSimulatorView::replaceContent(Content content)
{
    // m_content still names the old content here, so this has to come before the assignment below.
    if (m_content == Content::localSlots)
        leaveLocalSlots();
    m_hasContent = true;
    m_content = content;
    // These point at children of the old content widget and are cleared before it is deleted. A
    // stale entry in m_slots would be deleted a second time by the next refreshSlots.
    m_slots.clear();
    m_slotRow = nullptr;
    m_macButton = nullptr;
    m_macProgress = nullptr;
    if (m_contentWidget) {
        m_layout->removeWidget(m_contentWidget);
        // Takes the child widgets with it. The QPointer then reads null until the switch sets the
        // new widget.
        delete m_contentWidget;
    }
    switch (content) {
    case Content::nothing: m_contentWidget = new QWidget(this); break;
    case Content::setupForm: m_contentWidget = new SimulatorSetupForm(m_inputs.setup, this); break;
    case Content::setupRequiredOnHost:
    case Content::noProjectFile:
    case Content::previewNotAvailable: buildMessage(content); break;
    case Content::macPanel: buildMacPanel(); break;
    case Content::agentSlots:
    case Content::localSlots:
        m_contentWidget = new QWidget(this);
        m_contentWidget->setObjectName(QStringLiteral("preview-slots"));
        // The row starts empty; refresh calls refreshSlots straight after this method to fill it.
        m_slotRow = new QHBoxLayout(m_contentWidget);
        m_slotRow->setContentsMargins(0, 0, 0, 0);
        break;
    }
    m_layout->addWidget(m_contentWidget, 1);
    // The group is remembered as well as told, since the environment may hold another one by the
    // time these slots leave.
    if (content == Content::localSlots)
        if ((m_appearedGroup = m_inputs.environment->embeddedPreviewController.value()))
            m_appearedGroup->appear(true);
}

// Serves three contents; whatever is neither of the first two gets the platform message.
void VorlixSimulatorView::buildMessage(Content content)
{
    if (content == Content::setupRequiredOnHost)
        m_contentWidget
            = contentUnavailableView(QStringLiteral("Simulator Setup Required"), QStringLiteral("display.trianglebadge.exclamationmark"),
                QStringLiteral("Complete simulator setup in Vorlix on the connected Mac."))
                  .release();
    else if (content == Content::noProjectFile)
        m_contentWidget = contentUnavailableView(QStringLiteral("No Project File"), QStringLiteral("iphone.slash"),
            QStringLiteral("This project does not contain a project file to build."))
                              .release();
    else
        m_contentWidget = contentUnavailableView(QStringLiteral("Preview Not Available"), QStringLiteral("iphone.slash"),
            QStringLiteral("This app does not target iOS. App preview is not available for this platform."))
                              .release();
    // release left the widget without an owner; from here the pane is its parent and deletes it.
    m_contentWidget->setParent(this);
}

void VorlixSimulatorView::buildMacPanel()
{
    auto* panel = new QWidget(this);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    auto message = contentUnavailableView(
        QStringLiteral("No App Preview"), QStringLiteral("macbook"), QStringLiteral("You can run this app on your Mac."));
    column->addWidget(message.release(), 1);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addStretch(1);
    // The Run button sits between this indicator and a second one that stays at opacity 0. Both
    // have the same size, so the button is centred whether or not a build is shown.
    m_macProgress = rowIndicator(panel);
    m_macProgress->setAccessibleName(QStringLiteral("Building"));
    row->addWidget(m_macProgress);
    m_macButton = new QPushButton(panel);
    m_macButton->setObjectName(QStringLiteral("mac-run"));
    // A fixed width keeps the button and its neighbours in place when the label changes between
    // Run and Stop.
    m_macButton->setFixedWidth(92);
    adaptiveProminentButtonStyle(m_macButton);
    connect(m_macButton, &QPushButton::clicked, this, [this] {
        // Controller and status are read at the click rather than captured, so a controller
        // replaced after the panel was built is the one that gets stopped.
        const auto& mac = m_inputs.environment->macPreviewController.value();
        const bool active = mac && (mac->status().value().isBuilding() || mac->status().value().isRunning());
        if (active) {
            detach(stopGroup(mac), paneLogger());
            return;
        }
        // Two tests, because the value itself can be absent and the function it holds can be
        // empty. A click then does nothing.
        if (const auto& run = m_inputs.environment->macRunAction.value(); run && *run)
            (*run)();
    });
    row->addWidget(m_macButton);
    row->addWidget(rowIndicator(panel));
    row->addStretch(1);
    column->addLayout(row);
    column->addStretch(1);
    m_contentWidget = panel;
}

// Building shows the indicator and Stop, running shows Stop alone, and anything else shows Run, as
// does a missing controller. The click handler uses the same two states, so label and action
// agree.
void VorlixSimulatorView::refreshMacPanel()
{
    const auto& mac = m_inputs.environment->macPreviewController.value();
    const bool building = mac && mac->status().value().isBuilding();
    const bool running = mac && mac->status().value().isRunning();
    setShown(m_macProgress, building);
    const QString label = building || running ? QStringLiteral("Stop") : QStringLiteral("Run");
    m_macButton->setText(label);
    m_macButton->setAccessibleName(label);
}

std::vector<std::optional<PreviewSlotID>> VorlixSimulatorView::shownSlotIDs() const
{
    const auto& tab = m_inputs.environment->selectedEmbeddedPreviewTab.value();
    // One empty id stands for no selection. The agent content gets a single widget without a slot
    // from it, while refreshSlots skips it for local slots.
    if (!tab)
        return { std::nullopt };
    std::vector<std::optional<PreviewSlotID>> ids;
    for (auto& id : tab->slotIDs())
        ids.emplace_back(std::move(id));
    return ids;
}

// Matches the wanted ids against the widgets on show. With A and B shown and B and C wanted, B
// keeps its widget, C starts from null and gets a new one, A's widget is deleted, and the row
// becomes B, C.
void VorlixSimulatorView::refreshSlots()
{
    const auto ids = shownSlotIDs();
    // Slots that left go; those that stay keep their widgets, in the tab's order.
    std::vector<std::pair<std::optional<PreviewSlotID>, QWidget*>> kept;
    for (const auto& id : ids) {
        if (m_content == Content::localSlots && !id)
            continue;
        const auto found = std::find_if(m_slots.begin(), m_slots.end(), [&](const auto& entry) { return entry.first == id; });
        // Taking the widget out leaves null in the old entry, so the cleanup below deletes only
        // widgets that no id claimed. The slot methods may replace the pointer, which is why it is
        // stored after they return.
        QWidget* widget = found == m_slots.end() ? nullptr : std::exchange(found->second, nullptr);
        if (m_content == Content::localSlots)
            refreshLocalSlot(*id, widget);
        else
            refreshAgentSlot(id, widget);
        kept.emplace_back(id, widget);
    }
    // Done before the row is ordered: a deleted widget leaves its layout, so the positions below
    // count kept widgets only. Deleting null is harmless.
    for (auto& [id, widget] : m_slots)
        delete widget;
    m_slots = std::move(kept);
    for (int index = 0; index < static_cast<int>(m_slots.size()); ++index) {
        QWidget* widget = m_slots[index].second;
        // A new widget has index -1 and is therefore inserted too. Going from left to right, the
        // positions before index are already right, and a widget in its place is not touched.
        if (m_slotRow->indexOf(widget) != index) {
            m_slotRow->removeWidget(widget);
            m_slotRow->insertWidget(index, widget, 1);
        }
    }
}

// On entry widget is the slot's earlier widget or null; on return it is the one to show. The
// widget's class tells paused from live, and a change between them deletes the old widget and
// makes the other kind.
void VorlixSimulatorView::refreshLocalSlot(const PreviewSlotID& id, QWidget*& widget)
{
    const auto& group = m_inputs.environment->embeddedPreviewController.value();
    const auto snapshot = group->state().slot(id);
    if (snapshot && group->state().isSlotLimited(id)) {
        auto* paused = dynamic_cast<PausedSimulatorSlotView*>(widget);
        // Held weakly, so that a handler stored in a widget does not keep the group alive. Once
        // the group is gone, a click does nothing.
        std::weak_ptr<EmbeddedPreviewController> weak = group;
        auto onRun = [weak, id] {
            if (const auto shown = weak.lock())
                detach(runGroupSlot(shown, id), paneLogger());
        };
        if (paused) {
            paused->setSlot(*snapshot);
            // Renewed along with the slot, since the group may have been replaced while the widget
            // stayed.
            paused->setOnRun(std::move(onRun));
            return;
        }
        delete widget;
        widget = new PausedSimulatorSlotView({ *snapshot, std::move(onRun), m_inputs.openSettings, {} }, m_contentWidget);
        return;
    }
    auto* view = dynamic_cast<SimulatorView*>(widget);
    if (!view) {
        delete widget;
        widget = view = new SimulatorView({}, m_contentWidget);
        view->setAccessibleName(QStringLiteral("Simulator"));
    }
    // Built whole on each refresh. Without a snapshot the loading info, error and orientation stay
    // at their defaults, which also clears those of an earlier refresh.
    SimulatorView::Configuration configuration;
    configuration.hostedDevice = group->device(id);
    configuration.bezelImage = group->bezelImage(id);
    configuration.bezelPath = group->bezelPath(id);
    if (snapshot) {
        configuration.loadingInfo = snapshot->loadingInfo();
        configuration.error = preview_slots::slotError(snapshot->status);
        configuration.orientation = snapshot->deviceOrientation;
    }
    std::weak_ptr<EmbeddedPreviewController> weak = group;
    configuration.onHostEvent = [weak, id](const SimulatorHostEvent& event) {
        if (const auto shown = weak.lock())
            shown->handle(event, id);
    };
    configuration.onReportBug = m_inputs.reportBug;
    view->setConfiguration(std::move(configuration));
    // A slot without a maximum gets Qt's own upper bound, which lifts a limit set by an earlier
    // refresh.
    view->setMaximumWidth(preview_slots::maximumWidth(snapshot).value_or(QWIDGETSIZE_MAX));
}

void VorlixSimulatorView::refreshAgentSlot(const std::optional<PreviewSlotID>& id, QWidget*& widget)
{
    const auto state = agentState();
    // Stays empty without an id, a state, a ready group or a matching slot. The slot then counts
    // as not paused and gets the live content.
    std::optional<PreviewSlotSnapshot> snapshot;
    if (id && state)
        if (const auto group = state->readyPreviewGroup())
            for (const auto& slot : group->previewSlots)
                if (slot.id == *id)
                    snapshot = slot;
    if (id && snapshot && state->isSlotLimited(*id)) {
        // Captures copies of the callback and ids rather than the pane, and does nothing if either
        // the callback or the project id is absent.
        auto onRun = [activate = m_inputs.activateAgentSlot, projectID = m_inputs.project.get().agentProjectID(), slotID = *id] {
            if (activate && projectID)
                activate(*projectID, slotID);
        };
        if (auto* paused = dynamic_cast<PausedSimulatorSlotView*>(widget)) {
            paused->setSlot(*snapshot);
            return;
        }
        delete widget;
        widget = new PausedSimulatorSlotView({ *snapshot, std::move(onRun), m_inputs.openSettings, {} }, m_contentWidget);
        return;
    }
    if (auto* content = dynamic_cast<AgentSimulatorContent*>(widget)) {
        content->refresh();
        return;
    }
    delete widget;
    // Left empty without a lookup function or a slot id. Otherwise the renderer is looked up at
    // each call, so the content can get one that came later.
    std::function<std::shared_ptr<RemoteSimulatorRenderer>()> stream;
    if (m_inputs.remoteStream && id)
        stream = [lookup = m_inputs.remoteStream, projectID = m_inputs.project.get().agentProjectID(), slotID = *id] {
            return projectID ? lookup(*projectID, slotID) : nullptr;
        };
    // Of the events of a slot hosted here only its first picture concerns the project server; a
    // failure is shown in this window's copy of the group and nowhere else.
    std::function<void(const SimulatorHostEvent&)> onHostEvent = [](const SimulatorHostEvent&) {};
    // Without an id the handler stays the one above that does nothing. The state is held weakly
    // and the pane through a QPointer, because an event may arrive after either has gone.
    if (id)
        onHostEvent = [note = m_inputs.noteFirstFrame, projectID = m_inputs.project.get().agentProjectID(), slotID = *id,
                          weakState = std::weak_ptr(state), self = QPointer(this)](const SimulatorHostEvent& event) {
            if (event.kind == SimulatorHostEvent::Kind::firstFrame && note && projectID)
                note(*projectID, slotID);
            else if (event.kind == SimulatorHostEvent::Kind::error && event.error)
                if (const auto shown = weakState.lock()) {
                    // The subscription does not see a change made here, so the pane is told itself.
                    shown->applyLocalHostError(slotID, *event.error);
                    // False is enough: the error changes what is drawn, but replaces no object
                    // that the inner watches hang on.
                    if (self)
                        self->scheduleRefresh(false);
                }
        };
    widget = new AgentSimulatorContent({ state, id, std::move(onHostEvent), m_inputs.reportBug, std::move(stream) }, m_contentWidget);
}

SimulatorSetupForm* VorlixSimulatorView::setupForm() const
{
    // Null while another content is on show, as the cast fails for other widgets and passes null
    // through.
    return dynamic_cast<SimulatorSetupForm*>(m_contentWidget.data());
}

} // namespace vorlix
