/*
 * Keeps one setup card in step with the manager's state. Refresh requests go out to the manager
 * from several triggers, and the answer comes back separately through its state changes, which
 * call render. That method compares the current step with the one on show and swaps the card when
 * they differ. With no manager the view wires up nothing and stays on the spinner. The form wraps
 * this view in padding at a fixed width.
 */
#include "App/SimulatorSetup/SimulatorSetupView.h"

#include "App/SimulatorSetup/DownloadRuntimeStepView.h"
#include "App/SimulatorSetup/SetupStepViews.h"
#include "App/SimulatorSetup/SimulatorSetupCard.h"
#include "Simulator/Runtimes/SimulatorRuntimes.h"
#include "UIShared/Theme/Theme.h"

#include <QBoxLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>

namespace vorlix {

namespace {

using Step = SimulatorSetupManager::Step;

QWidget* header(QWidget* parent)
{
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("setup-header"));
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(Theme::standard, Theme::standard, Theme::standard, Theme::standard);
    layout->setSpacing(Theme::tight);
    const Theme theme = Theme::current();
    auto* title = new QLabel(QStringLiteral("Run in Simulator"), box);
    QFont font = theme.font(Theme::TypeSize::Title);
    font.setWeight(QFont::Medium);
    title->setFont(font);
    auto* subtitle = new QLabel(QStringLiteral("This computer needs a one-time setup of Apple's simulator tools."), box);
    subtitle->setWordWrap(true);
    QPalette palette = subtitle->palette();
    palette.setColor(QPalette::WindowText, theme.color(Theme::Role::SecondaryText));
    subtitle->setPalette(palette);
    layout->addWidget(title);
    layout->addWidget(subtitle);
    return box;
}

} // namespace

SimulatorSetupView::SimulatorSetupView(SimulatorSetupEnvironment environment, QWidget* parent)
    : QWidget(parent)
    , m_environment(std::move(environment))
    , m_spinner(new QProgressBar(this))
    , m_screen(new QWidget(this))
{
    setObjectName(QStringLiteral("simulator-setup"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_spinner->setObjectName(QStringLiteral("setup-spinner"));
    m_spinner->setAccessibleName(QStringLiteral("Checking simulator setup"));
    // An equal minimum and maximum of 0 turns a QProgressBar into a busy indicator with no
    // percentage.
    m_spinner->setRange(0, 0);
    m_spinner->setTextVisible(false);
    layout->addWidget(m_spinner, 0, Qt::AlignCenter);
    auto* screen = new QVBoxLayout(m_screen);
    screen->setContentsMargins(0, 0, 0, 0);
    screen->setSpacing(Theme::standard);
    screen->addWidget(header(m_screen));
    // The link holds its own copy of the workspace, so it does not reach back into this view.
    screen->addWidget(new SetupHelpLink([workspace = m_environment.workspace] { workspace.openHelpPage(); }, m_screen));
    layout->addWidget(m_screen);

    SimulatorSetupManager* manager = m_environment.manager;
    if (manager) {
        // Whatever value the change carries is ignored; render reads the state afresh from the
        // manager.
        m_stateWatch = manager->stateChanges().observe([this](std::uint64_t) { render(); });
        // This callback and the next hold the bare manager pointer, so the manager has to outlive
        // them.
        m_refreshWatch = manager->runtimes().observeSetupRefresh([manager] { manager->refresh(); });
        // Steps are completed in other applications, so coming back to this one is when the answer
        // may have changed. Using this view as context ends the connection when the view is
        // destroyed.
        m_activeWatch = connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [manager](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                manager->refresh();
        });
    }
    // The first render settles which of spinner and screen is visible without waiting for a state
    // change.
    render();
}

SimulatorSetupView::~SimulatorSetupView() = default;

void SimulatorSetupView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_environment.manager)
        m_environment.manager->refresh();
}

void SimulatorSetupView::render()
{
    // No manager and no current step look the same from here on: both leave the spinner alone on
    // show.
    const std::optional<Step> step = m_environment.manager ? m_environment.manager->state().currentStep() : std::nullopt;
    m_spinner->setVisible(!step);
    m_screen->setVisible(step.has_value());
    // State changes that leave the step as it was keep the existing card, with whatever the user
    // has done in it. At the start both sides are empty, so a first render without a step returns
    // here.
    if (step == m_shownStep)
        return;
    // Every step is built afresh: a runtime step starts with its own loading and its box on.
    if (m_card)
        m_card->deleteLater();
    // Cleared before the early return below, so that card() never hands out a widget already due
    // for deletion. The deletion itself is deferred because a change of step may be set off from
    // inside the old card.
    m_card = nullptr;
    m_shownStep = step;
    if (!step)
        return;
    m_card = makeCard(*step);
    // Index 1 is the place right after the header, which puts the card above the help link. The
    // cast relies on the QVBoxLayout installed in the constructor.
    static_cast<QVBoxLayout*>(m_screen->layout())->insertWidget(1, m_card);
    // A layout shows a widget added to a shown parent only on a later turn of the event loop;
    // the card is shown now so that it never lags the step it belongs to.
    m_card->show();
}

QWidget* SimulatorSetupView::makeCard(Step step)
{
    switch (step) {
    case Step::installXcode: return new InstallXcodeStepView(m_environment, m_screen);
    // The default values are evaluated as this card is built, so the macOS check and the running
    // version are queried anew for each new card.
    case Step::checkXcodeVersion: return new CheckXcodeVersionStepView(m_environment, CheckXcodeVersionValues(), m_screen);
    case Step::acceptLicense: return new AcceptLicenseStepView(m_environment, m_screen);
    case Step::installRequiredComponents: return new InstallRequiredComponentsStepView(m_environment, m_screen);
    case Step::downloadiOSRuntime: return new DownloadRuntimeStepView(RequiredRuntimePlatform::iOS, m_environment, m_screen);
    case Step::downloadWatchOSRuntime: return new DownloadRuntimeStepView(RequiredRuntimePlatform::watchOS, m_environment, m_screen);
    }
    // Reached for a value outside the cases above; the empty widget means render can use the
    // result without a null check.
    return new QWidget(m_screen);
}

SimulatorSetupForm::SimulatorSetupForm(SimulatorSetupEnvironment environment, QWidget* parent)
    : QWidget(parent)
    , m_view(new SimulatorSetupView(std::move(environment), this))
{
    setObjectName(QStringLiteral("simulator-setup-form"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(Theme::standard, Theme::standard, Theme::standard, Theme::standard);
    layout->addWidget(m_view);
    // The name width is the class constant of 380 here, hiding QWidget::width(). It fixes the
    // inner view, so the form itself is wider by its left and right margins.
    m_view->setFixedWidth(width);
}

} // namespace vorlix
