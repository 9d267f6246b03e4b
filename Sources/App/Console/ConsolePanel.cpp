/*
 * Assembles the console from its bar, log view and bottom bar inside a resizable panel and keeps
 * them in step with the environment's sources. Changes of the expansion or the filter and the
 * callbacks of the watch all lead to refresh(). It first runs react() until no further round is
 * asked for, then reads the sources again and hands the result to the widgets. react() compares
 * the sources with what the previous round remembered, so that it acts on changes and not on
 * lasting states.
 */
#include "App/Console/ConsolePanel.h"

#include "App/Console/ConsolePanelBar.h"
#include "App/Console/ConsolePanelBottomBar.h"
#include "App/Console/ConsolePanelContentView.h"
#include "App/Console/ConsoleWatch.h"
#include "App/Kit/FocusedValues.h"
#include "App/State/ProjectWindowEnvironment.h"
#include "UIShared/Controls/ResizablePanel.h"

#include <QFrame>
#include <QVBoxLayout>

#include <algorithm>

namespace vorlix {

ConsolePanel::ConsolePanel(QWidget* content, QWidget* appPreviewSlotPicker, std::optional<Binding<bool>> isExpanded,
    std::optional<Binding<double>> height, std::function<void(const std::string&)> onAddToChat,
    std::shared_ptr<ProjectWindowEnvironment> environment, QWidget* parent)
    : QWidget(parent)
    , m_environment(environment ? std::move(environment) : std::make_shared<ProjectWindowEnvironment>())
    , m_isExpanded(std::move(isExpanded), false)
    , m_height(std::move(height), defaultHeight)
{
    setAccessibleName(QStringLiteral("Console Panel"));
    // The unread flag starts as false here and gets its real value from the refresh() that ends
    // this constructor.
    m_bar = new ConsolePanelBar(appPreviewSlotPicker, m_isExpanded.projectedValue(), false);
    auto* body = new QWidget;
    body->setAccessibleName(QStringLiteral("Console"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_content = new ConsolePanelContentView(body);
    column->addWidget(m_content, 1);
    auto* divider = new QFrame(body);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    column->addWidget(divider);
    m_bottomBar = new ConsolePanelBottomBar(Binding<std::string>::of(m_filter), std::move(onAddToChat), m_environment, body);
    column->addWidget(m_bottomBar);

    m_panel = new ResizablePanel(ResizablePanelModifier::Edge::Bottom, content, body, m_bar, m_height.projectedValue(),
        m_isExpanded.projectedValue(), ResizablePanelModifier::Options { minimumHeight, std::nullopt, true, true }, this);
    m_panel->addGestureTarget(m_bar->topDivider(), QStringLiteral("top-edge"));
    m_panel->addGestureTarget(m_bar->middle(), QStringLiteral("middle"));
    m_panel->addGestureTarget(m_bar->bottomDivider(), QStringLiteral("bottom-edge"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_panel);

    m_menuPublisher = std::make_unique<FocusedValuePublisher>(this, [this](FocusedValues& values) {
        values.consolePanelMenuActions = ConsolePanelMenuActions { m_isExpanded.projectedValue(), [this] { clearConsole(); } };
    });
    // Set only after the publisher exists, since the callback uses it at once.
    m_isExpanded.setOnChange([this] {
        m_menuPublisher->invalidate();
        refresh();
    });
    m_filterWatch = m_filter.observe([this](const std::string&) { refresh(); });
    m_watch = new ConsoleWatch(
        m_environment, [this] { refresh(); }, this);
    // Comes last because refresh() dereferences the bar, the content view and the bottom bar.
    refresh();
}

ConsolePanel::~ConsolePanel() = default;

void ConsolePanel::clearConsole() const
{
    if (const auto source = m_environment->selectedSource())
        source->clearConsole();
}

void ConsolePanel::refresh()
{
    // A reaction may change what this reads (the selection, the expansion): read again after.
    if (m_isRefreshing) {
        // A nested call leaves only a request behind, so reactions never run inside one another.
        m_refreshAgain = true;
        return;
    }
    m_isRefreshing = true;
    do {
        // Cleared before react(), so that a request made during it survives until the loop's test.
        m_refreshAgain = false;
        react(m_environment->consoleSources());
    } while (m_refreshAgain);
    // Read afresh, as the last reaction may have marked output read or moved the selection after
    // its list was taken.
    const auto sources = m_environment->consoleSources();
    const auto selected = ProjectWindowEnvironment::resolveSelectedSource(sources, m_environment->selectedSourceID().get());
    m_bar->setShowsUnreadIndicator(ProjectWindowEnvironment::anyUnread(sources));
    m_content->setContent(selected ? selected->consoleText() : std::nullopt, m_filter.value());
    m_bottomBar->refresh();
    m_isRefreshing = false;
}

void ConsolePanel::react(const std::vector<ConsoleSource>& sources)
{
    // Read once for the whole round: when the end of this method opens the panel, m_wasExpanded
    // still says closed, and the next round marks the output as read.
    const bool expanded = m_isExpanded.value();
    // Output is never left unread while the user watches it.
    if (expanded && (!m_wasExpanded || ProjectWindowEnvironment::anyUnread(sources)))
        m_environment->markConsoleContentRead()();
    m_wasExpanded = expanded;

    // A source that newly has output takes the selection, unless an automatic run gave it.
    std::vector<ConsoleSource::ID> contentIDs;
    for (const auto& source : sources) {
        if (source.hasConsoleContent())
            contentIDs.push_back(source.id());
    }
    // The first round only records, so output that is already there takes no selection. Going from
    // {A} to {A, B} selects B; going from {A, B} to {A} changes nothing. Of several new sources
    // the last eligible one listed wins, because each set() replaces the one before.
    if (m_contentIDs && *m_contentIDs != contentIDs) {
        for (const auto id : contentIDs) {
            if (std::ranges::find(*m_contentIDs, id) != m_contentIDs->end())
                continue;
            // The ID was collected from this same list, so the search finds its source and the
            // result needs no check against the end.
            const auto source = std::ranges::find_if(sources, [&](const ConsoleSource& listed) { return listed.id() == id; });
            if (!source->lastRunWasAutoRun())
                m_environment->selectedSourceID().set(id);
        }
    }
    m_contentIDs = std::move(contentIDs);

    // The console opens by itself when the followed run fails to build, never for the agent's.
    const auto followed = ProjectWindowEnvironment::statusSource(sources);
    const bool buildFailed = followed && followed->status().isBuildError();
    // An absent earlier value counts as a change too, so a failure found in the first round opens
    // the panel. A failure that merely lasts does not reopen a panel the user has closed.
    const bool becameTrue = buildFailed && m_followedBuildFailed != true;
    m_followedBuildFailed = buildFailed;
    // becameTrue implies that followed holds a source, which the dereference needs.
    if (becameTrue && followed->lastRunWasNotByAgent() && !m_isExpanded.value())
        m_isExpanded.setValue(true);
}

} // namespace vorlix
