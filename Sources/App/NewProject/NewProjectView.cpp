/*
 * Builds the new-project screen, paints its drifting colours and connects the platform picker to
 * the selections held by the state manager. A change of the project binding runs refresh(), which
 * decides from the project's kind whether the picker is visible and whether the colour cycle runs.
 * The cycle's values request repaints at a limited rate, and paintEvent() reads the phase back
 * from the animation. The picker's bindings look up the manager's entry on each read and write, so
 * the view stores no selection of its own.
 */
#include "App/NewProject/NewProjectView.h"

#include "App/NewProject/NewProjectPlatformPicker.h"
#include "App/State/ProjectStateManager.h"
#include "App/Transcript/AgentPopoverContent.h"
#include "Service/Session/Session.h"
#include "UIShared/Controls/Popover.h"
#include "UIShared/Scroll/SoftScrollEdgeContainer.h"
#include "Graphics/Symbols/Icons.h"
#include "UIShared/Theme/Theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRadialGradient>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace vorlix {

namespace {

// Opaque base colours. The mesh uses them through faded(), with opacities between 0.05 and 0.08.
const QColor blue(10, 132, 255);
const QColor indigo(94, 92, 230);
const QColor purple(191, 90, 242);
const QColor red(255, 69, 58);
const QColor pink(255, 55, 95);

QColor faded(const QColor& base, qreal opacity)
{
    QColor color = base;
    color.setAlphaF(float(opacity));
    return color;
}

// Blends each channel in a straight line, alpha included: 0 gives `a`, 1 gives `b`, and alphas of
// 0.07 and 0.08 at 0.5 give 0.075.
QColor mix(const QColor& a, const QColor& b, qreal t)
{
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
        float(a.blueF() + (b.blueF() - a.blueF()) * t), float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

} // namespace

// The composer is given the members, not the parameters, which have been moved from by then. This
// works because m_project and m_services are declared before m_composer and so are initialised
// first. Widgets created here without a parent get one when their layouts are installed.
NewProjectView::NewProjectView(Binding<OpenProject> project, InputField::Services services, QWidget* parent)
    : QWidget(parent), m_project(std::move(project)), m_services(std::move(services)), m_upper(new QWidget), m_symbol(new QLabel),
      m_heading(new QLabel(QStringLiteral("What app do you want to build?"))), m_agentButton(new QToolButton),
      m_composer(new InputField(m_project, m_services, InputField::Style::liquidGlass, InputField::Size::large)),
      m_meshCycle(new QVariantAnimation(this))
{
    auto* content = new QWidget;
    content->setMinimumSize(minimumScreenSize);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, Theme::wide);
    column->setSpacing(0);

    auto* upper = new QVBoxLayout(m_upper);
    upper->setSpacing(24);
    upper->addStretch(1);
    auto* headingStack = new QVBoxLayout();
    headingStack->setSpacing(12);
    const Theme theme(palette());
    QColor tertiary = theme.color(Theme::Role::SecondaryText);
    // Scales the alpha the theme colour already has instead of replacing it, so a translucent
    // colour becomes fainter still.
    tertiary.setAlphaF(tertiary.alphaF() * 0.6f);
    m_symbol->setPixmap(symbolPixmap(QStringLiteral("app.grid"), 56, tertiary, devicePixelRatioF()));
    m_symbol->setAlignment(Qt::AlignCenter);
    headingStack->addWidget(m_symbol, 0, Qt::AlignHCenter);
    QFont headingFont = theme.font(Theme::TypeSize::Title);
    headingFont.setBold(false);
    m_heading->setFont(headingFont);
    m_heading->setAlignment(Qt::AlignCenter);
    headingStack->addWidget(m_heading, 0, Qt::AlignHCenter);
    upper->addLayout(headingStack);
    // Created for either kind of project; refresh() shows it for an agent project and hides it
    // otherwise.
    m_platformPicker = new NewProjectPlatformPicker(platformsBinding(), additionsBinding(), m_upper);
    upper->addWidget(m_platformPicker, 0, Qt::AlignHCenter);
    upper->addStretch(1);
    column->addWidget(m_upper, 1);

    auto* lower = new QWidget;
    lower->setFixedWidth(lowerWidth);
    auto* lowerColumn = new QVBoxLayout(lower);
    lowerColumn->setContentsMargins(0, 0, 0, 0);
    lowerColumn->setSpacing(8);
    auto* agentRow = new QHBoxLayout();
    agentRow->setContentsMargins(22, 0, 0, 0);
    m_agentButton->setText(QStringLiteral("Agent"));
    m_agentButton->setAccessibleName(QStringLiteral("Agent"));
    m_agentButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_agentButton->setAutoRaise(true);
    m_agentButton->setFixedHeight(26);
    m_agentButton->setIconSize(QSize(11, 11));
    QFont caption = theme.font(Theme::TypeSize::Footnote);
    caption.setWeight(QFont::Medium);
    m_agentButton->setFont(caption);
    connect(m_agentButton, &QToolButton::clicked, this, [this] { showAgentPopover(); });
    agentRow->addWidget(m_agentButton);
    agentRow->addStretch(1);
    lowerColumn->addLayout(agentRow);
    lowerColumn->addWidget(m_composer);
    column->addWidget(lower, 0, Qt::AlignHCenter);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new SoftScrollEdgeContainer(content, this));
    setAccessibleName(QStringLiteral("New Project"));

    // Tab goes through the screen as it reads, top to bottom: the chips, "Extensions", the Agent
    // button, then the composer; the composer's own controls follow its text.
    QWidget* previous = nullptr;
    // Each call places one widget after another, so the chain has to be built from front to back.
    // setTabOrder() needs both widgets in the same window, which is why this follows the assembly
    // of the layouts. After the loop `previous` is the last chip.
    for (const auto choice : allNewProjectPlatformChoices) {
        QWidget* chip = m_platformPicker->chip(choice);
        if (previous)
            setTabOrder(previous, chip);
        previous = chip;
    }
    setTabOrder(previous, m_platformPicker->extensionsButton());
    setTabOrder(m_platformPicker->extensionsButton(), m_agentButton);
    setTabOrder(m_agentButton, m_composer->editor());

    // From the first colour set to the second and back, 4 s each way, for as long as it shows.
    m_meshCycle->setDuration(2 * meshCycleMilliseconds);
    m_meshCycle->setStartValue(0.0);
    // The whole cycle lasts 2 * 4000 = 8000 ms and peaks at 4000 ms, so the value is 0.5 at both
    // 2000 and 6000 ms. It starts and ends at 0, which keeps the endless loop from jumping.
    m_meshCycle->setKeyValueAt(0.5, 1.0);
    m_meshCycle->setEndValue(0.0);
    // Linear because meshColors() does the easing; a curve here would be applied on top of that
    // one.
    m_meshCycle->setEasingCurve(QEasingCurve::Linear);
    m_meshCycle->setLoopCount(-1);
    // The colours drift slowly and faintly: a dozen frames a second is smooth enough, and the
    // screen, the composer included, is not redrawn at the display's rate for it.
    connect(m_meshCycle, &QVariantAnimation::valueChanged, this, [this] {
        // The timer is invalid until its first start, so the first value is painted at once. After
        // that, values arriving less than 80 ms after the last accepted one are dropped, which
        // allows at most 12.5 repaints a second from the cycle.
        if (m_meshFrame.isValid() && m_meshFrame.elapsed() < meshFrameMilliseconds)
            return;
        m_meshFrame.start();
        update();
    });

    m_projectWatch = m_project.observe([this] { refresh(); });
    // Comes last, since refresh() uses the picker, the button and the configured animation.
    // m_showsMesh begins as false, so an agent project starts its cycle here.
    refresh();
}

NewProjectView::~NewProjectView()
{
    // Null if the popover was never opened or is already destroyed, and then this does nothing.
    delete m_agentPopover.data();
}

// A new project's source decides when there is one. Without it, a project counts as an agent
// project unless it has a classic project ID.
bool NewProjectView::isAgentProject(const OpenProject& project)
{
    if (const auto* source = project.newSource())
        return *source == ProjectSource::agent;
    return !project.classicProjectID().has_value();
}

// Without a session the answer is false and the button stays hidden.
bool NewProjectView::showsAgentButton() const
{
    return m_services.session && m_services.session->hasNonLearnProject();
}

Binding<SupportedPlatforms> NewProjectView::platformsBinding() const
{
    // Read through the manager each time: after a creation it holds a fresh entry.
    auto manager = m_services.stateManager;
    // The functions below capture copies of the manager and the project binding, not the view, so
    // calling them does not go through `this`.
    auto project = m_project;
    return Binding<SupportedPlatforms>([manager, project] { return manager->state(project.get())->newProjectPlatforms.value(); },
        [manager, project](SupportedPlatforms value) { manager->state(project.get())->newProjectPlatforms.set(value); },
        [manager, project](std::function<void()> onChange) {
            // The number that comes with a change is dropped; an observer reads the current value
            // again through the getter.
            return manager->state(project.get())->newProjectPlatforms.changes().observe([onChange](std::uint64_t) { onChange(); });
        });
}

// Built like platformsBinding() over another field of the same entry, so a change of project
// redirects the reads and writes of both.
Binding<SystemAdditions> NewProjectView::additionsBinding() const
{
    auto manager = m_services.stateManager;
    auto project = m_project;
    return Binding<SystemAdditions>([manager, project] { return manager->state(project.get())->newProjectSystemAdditions.value(); },
        [manager, project](SystemAdditions value) { manager->state(project.get())->newProjectSystemAdditions.set(value); },
        [manager, project](std::function<void()> onChange) {
            return manager->state(project.get())->newProjectSystemAdditions.changes().observe([onChange](std::uint64_t) { onChange(); });
        });
}

void NewProjectView::showAgentPopover()
{
    // A second click while the popover exists opens no other.
    if (m_agentPopover)
        return;
    auto* popover = new AgentPopoverContent(m_project);
    m_agentPopover = popover;
    showPopover(popover, m_agentButton, PopoverEdge::below);
}

void NewProjectView::refresh()
{
    const bool agent = isAgentProject(m_project.get());
    m_agentButton->setVisible(showsAgentButton());
    QColor tint = Theme(palette()).color(Theme::Role::SecondaryText);
    tint.setAlphaF(tint.alphaF() * 0.8f);
    m_agentButton->setIcon(symbolIcon(agent ? QStringLiteral("bolt.fill") : QStringLiteral("bolt.slash.fill"), tint));
    if (m_platformPicker)
        m_platformPicker->setVisible(agent);
    // Notifications also arrive when the kind of project has not changed. Returning here keeps
    // them from restarting the drift, while the visibility and the icon above are still brought up
    // to date.
    if (agent == m_showsMesh)
        return;
    m_showsMesh = agent;
    // Each appearance starts again from the first colour set.
    m_meshCycle->stop();
    if (agent)
        m_meshCycle->start();
    // Needed in both directions: turning the mesh off also takes a repaint, to clear the colours
    // already on screen.
    update();
}

qreal NewProjectView::meshOpacity() const
{
    return isActiveWindow() ? 1.0 : 0.4;
}

// A stopped animation keeps its last value, so the state is checked first and a stopped cycle
// counts as phase 0, the first colour set.
qreal NewProjectView::meshPhase() const
{
    return m_meshCycle->state() == QAbstractAnimation::Running ? m_meshCycle->currentValue().toReal() : 0.0;
}

std::array<QColor, 9> NewProjectView::meshColors(qreal phase)
{
    // Used at index 4 of both sets, so the blend there is clear at every phase.
    const QColor clear(0, 0, 0, 0);
    const std::array<QColor, 9> first { faded(purple, 0.07), faded(pink, 0.06), faded(red, 0.05), faded(blue, 0.06), clear, faded(pink, 0.07),
        faded(indigo, 0.05), faded(blue, 0.07), faded(indigo, 0.06) };
    const std::array<QColor, 9> second { faded(blue, 0.08), faded(indigo, 0.06), faded(purple, 0.07), faded(indigo, 0.05), clear, faded(red, 0.06),
        faded(purple, 0.06), faded(pink, 0.07), faded(red, 0.05) };
    std::array<QColor, 9> colors;
    // Eased in and out, as the cycle turns at each end.
    const qreal t = 0.5 - 0.5 * std::cos(std::clamp(phase, 0.0, 1.0) * M_PI);
    // Entries blend by position, so both sets must keep the same order. At phase 0.25, t is 0.5 -
    // 0.5 * cos(45°), about 0.146, and the first entry's alpha has moved from 0.07 to about
    // 0.0715; at 0.5 it is 0.075.
    for (std::size_t i = 0; i < colors.size(); ++i)
        colors[i] = mix(first[i], second[i], t);
    return colors;
}

void NewProjectView::paintEvent(QPaintEvent*)
{
    if (!m_showsMesh)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(meshOpacity());
    const auto colors = meshColors(meshPhase());
    // Measured from the longer side so that neighbouring glows overlap: at 960 by 665 the radius
    // is 576, while the centres are 480 apart across and 332.5 down.
    const qreal radius = std::max(width(), height()) * 0.6;
    for (std::size_t i = 0; i < colors.size(); ++i) {
        // Places the nine centres on a 3 by 3 grid reaching the edges. Index 5 is column 2, row 1:
        // the right edge at half height.
        const QPointF at(width() * 0.5 * qreal(i % 3), height() * 0.5 * qreal(i / 3));
        QRadialGradient glow(at, radius);
        glow.setColorAt(0, colors[i]);
        // The same colour at alpha 0, so the glow fades out completely at the radius. Past it the
        // gradient repeats this last stop, so filling the whole rectangle adds nothing there.
        QColor edge = colors[i];
        edge.setAlphaF(0);
        glow.setColorAt(1, edge);
        painter.fillRect(rect(), glow);
    }
}

void NewProjectView::changeEvent(QEvent* event)
{
    // meshOpacity() depends on whether the window is active, so a repaint is requested at once
    // instead of waiting for the cycle's next frame.
    if (event->type() == QEvent::ActivationChange)
        update();
    QWidget::changeEvent(event);
}

} // namespace vorlix
