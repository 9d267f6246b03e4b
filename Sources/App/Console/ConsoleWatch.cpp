#include "App/Console/ConsoleWatch.h"

#include "App/State/ProjectWindowEnvironment.h"
#include "ProjectClient/Controller/AgentProjectState.h"

#include <QMetaObject>

namespace vorlix {

ConsoleWatch::ConsoleWatch(std::shared_ptr<ProjectWindowEnvironment> environment, std::function<void()> onChange, QObject* parent)
    : QObject(parent)
    , m_environment(std::move(environment))
    , m_onChange(std::move(onChange))
{
    watchEnvironment();
    watchSources();
}

ConsoleWatch::~ConsoleWatch() = default;

void ConsoleWatch::watchEnvironment()
{
    auto& environment = *m_environment;
    const auto rewatch = [this](const auto&) { changed(true); };
    m_environmentWatches.push_back(environment.embeddedPreviewController.observe(rewatch));
    m_environmentWatches.push_back(environment.selectedEmbeddedPreviewTab.observe(rewatch));
    m_environmentWatches.push_back(environment.xcodeSimPreviewController.observe(rewatch));
    m_environmentWatches.push_back(environment.devicePreviewController.observe(rewatch));
    m_environmentWatches.push_back(environment.macPreviewController.observe(rewatch));
    m_environmentWatches.push_back(environment.agentProjectState.observe(rewatch));
    m_environmentWatches.push_back(environment.selectedSourceIDBindings().observe(rewatch));
}

void ConsoleWatch::watchSources()
{
    m_sourceWatches.clear();
    const auto told = [this](const auto&) { changed(false); };
    const auto rewatch = [this](const auto&) { changed(true); };
    const auto watchGroup = [&](const PreviewGroupState& state) {
        m_sourceWatches.push_back(state.status().observe(told));
        m_sourceWatches.push_back(state.buildOutput().observe(told));
        m_sourceWatches.push_back(state.lastRunTrigger().observe(told));
        m_sourceWatches.push_back(state.previewSlots().observe(told));
        m_sourceWatches.push_back(state.hasUnreadConsoleContent().observe(told));
    };
    const auto values = m_environment->values();
    if (values.embeddedPreviewController)
        watchGroup(values.embeddedPreviewController->state());
    if (values.xcodeSimPreviewController)
        watchGroup(values.xcodeSimPreviewController->state());
    if (values.devicePreviewController) {
        watchGroup(values.devicePreviewController->state());
        // The device's name comes from the slot's controller.
        m_sourceWatches.push_back(values.devicePreviewController->slotRecordsByID().observe(told));
    }
    if (values.macPreviewController)
        watchGroup(values.macPreviewController->state());
    m_sourceWatches.push_back(m_environment->selectedSourceID().observe([this] { changed(false); }));
    if (const auto& state = values.agentProjectState) {
        m_sourceWatches.push_back(state->simulatorSubscription.changes().observe(rewatch));
        m_sourceWatches.push_back(state->previousSimulatorState.changes().observe(told));
        if (const auto& subscription = state->simulatorSubscription.value()) {
            m_sourceWatches.push_back(subscription->observableState().observe(told));
            // The unread flag is also written here, when the console is read: the subscription
            // does not hear of that.
            if (const auto simulator = state->simulatorState())
                m_sourceWatches.push_back(simulator->previewGroup->hasUnreadConsoleContent().observe(told));
        }
    }
}

void ConsoleWatch::changed(bool needsRewatch)
{
    m_needsRewatch = m_needsRewatch || needsRewatch;
    if (m_isPending)
        return;
    m_isPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_isPending = false;
            if (std::exchange(m_needsRewatch, false))
                watchSources();
            if (m_onChange)
                m_onChange();
        },
        Qt::QueuedConnection);
}

} // namespace vorlix
