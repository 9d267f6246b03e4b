#include "App/RunTargets/ExternalRunnerToolbarButton.h"

#include "App/SimulatorSetup/SimulatorSetupView.h"
#include "ProjectProtocol/SimulatorSetup/SimulatorSetupManager.h"
#include "UIShared/Controls/Popover.h"
#include "Graphics/Symbols/Icons.h"
#include "UIShared/Theme/Theme.h"

#include <QEvent>
#include <QVBoxLayout>

#include <utility>

namespace vorlix {

ExternalRunnerToolbarButton::ExternalRunnerToolbarButton(Inputs inputs, SimulatorSetupEnvironment setup, QWidget* parent)
    : QToolButton(parent)
    , m_inputs(std::move(inputs))
    , m_environment(std::move(setup))
{
    setObjectName(QStringLiteral("Run on…"));
    setAccessibleName(QStringLiteral("Run on…"));
    setText(QStringLiteral("Run on…"));
    setToolTip(QStringLiteral("Run on…"));
    setIcon(symbolIcon(QStringLiteral("macbook.and.iphone"), Theme::current().color(Theme::Role::Text)));
    connect(this, &QToolButton::clicked, this, [this] { toggleDestinationsPopover(); });
    if (SimulatorSetupManager* manager = m_environment.manager) {
        m_wasSetupComplete = manager->state().isComplete();
        m_setupWatch = manager->stateChanges().observe([this](const std::uint64_t&) { setupStateChanged(); });
    }
    setInputs(std::move(m_inputs));
}

ExternalRunnerToolbarButton::~ExternalRunnerToolbarButton()
{
    m_setupWatch.reset();
    m_showSetupWatch.reset();
    // The popups are our children; they must not report their closing to a half-gone button.
    if (m_setup)
        m_setup->removeEventFilter(this);
    if (m_destinations)
        m_destinations->removeEventFilter(this);
}

bool ExternalRunnerToolbarButton::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Hide) {
        if (watched == m_destinations) {
            m_destinations = nullptr;
        } else if (watched == m_setup) {
            // Closed by a click outside it: the window's flag follows.
            m_setup = nullptr;
            if (m_inputs.showSetupPopover.get())
                m_inputs.showSetupPopover.set(false);
        }
    }
    return QToolButton::eventFilter(watched, event);
}

void ExternalRunnerToolbarButton::setInputs(Inputs inputs)
{
    m_inputs = std::move(inputs);
    m_showSetupWatch = m_inputs.showSetupPopover.observe([this] { followSetupPopover(); });
    // Disabled only after both popovers are placed, so the state covers them too: neither can be
    // used while the project cannot run.
    followSetupPopover();
    if (m_destinations) {
        if (m_inputs.destinations.canRun)
            m_destinations->setInputs(m_inputs.destinations);
        else
            std::exchange(m_destinations, nullptr)->close();
    }
    if (m_setup)
        m_setup->setEnabled(m_inputs.destinations.canRun);
    setEnabled(m_inputs.destinations.canRun);
}

void ExternalRunnerToolbarButton::toggleDestinationsPopover()
{
    if (m_destinations) {
        std::exchange(m_destinations, nullptr)->close();
        return;
    }
    if (!m_inputs.destinations.canRun)
        return;
    auto* popover = new ExternalRunnerToolbarPopover(m_inputs.destinations);
    // A click on the button closes the open popover and is not then taken as a press that
    // opens it again.
    popover->setAttribute(Qt::WA_NoMouseReplay);
    m_destinations = popover;
    showPopover(popover, this, PopoverEdge::below);
    popover->installEventFilter(this);
}

void ExternalRunnerToolbarButton::followSetupPopover()
{
    const bool wanted = m_inputs.showSetupPopover.get();
    if (wanted == static_cast<bool>(m_setup))
        return;
    if (!wanted) {
        std::exchange(m_setup, nullptr)->close();
        return;
    }
    auto* form = new QWidget;
    form->setObjectName(QStringLiteral("Simulator setup"));
    form->setAccessibleName(QStringLiteral("Simulator setup"));
    auto* layout = new QVBoxLayout(form);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new SimulatorSetupForm(m_environment, form));
    form->setMinimumWidth(SimulatorSetupForm::width);
    form->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    form->setEnabled(m_inputs.destinations.canRun);
    form->setAttribute(Qt::WA_NoMouseReplay);
    m_setup = form;
    showPopover(form, this, PopoverEdge::below);
    form->installEventFilter(this);
}

void ExternalRunnerToolbarButton::setupStateChanged()
{
    const bool complete = m_environment.manager->state().isComplete();
    if (complete == m_wasSetupComplete)
        return;
    m_wasSetupComplete = complete;
    if (!complete || !m_inputs.showSetupPopover.get())
        return;
    // The flag goes down first, so the run below, should it find the setup open again, can
    // raise it afresh; the run is the one the window held back for the setup.
    m_inputs.showSetupPopover.set(false);
    followSetupPopover();
    if (m_inputs.destinations.xcodeSimulatorPreviewMenuActions.run)
        m_inputs.destinations.xcodeSimulatorPreviewMenuActions.run();
}

} // namespace vorlix
