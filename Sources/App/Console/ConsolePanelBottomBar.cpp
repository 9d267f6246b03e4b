/*
 * Builds the row beneath the log, whose source menu, chat button and clear button all work on the
 * environment's selected source. refresh() reads the sources, rebuilds the menu when there is a
 * choice to offer, and derives the prompt that decides whether the chat button shows. Choosing a
 * menu row only writes its ID to the environment; checkmark, label and prompt follow at the next
 * refresh(). The clear button looks up the selection when clicked, whereas the chat button hands
 * on the prompt of the last refresh().
 */
#include "App/Console/ConsolePanelBottomBar.h"

#include "App/State/ProjectWindowEnvironment.h"
#include "UIShared/Controls/FilterField.h"
#include "Graphics/Symbols/Icons.h"
#include "UIShared/Theme/Theme.h"

#include <QActionGroup>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>

namespace vorlix {

namespace {

QString symbolOf(const ConsoleSource& source)
{
    if (std::holds_alternative<ConsoleSource::Embedded>(source.value())
        || std::holds_alternative<ConsoleSource::EmbeddedLegacy>(source.value()))
        return QStringLiteral("iphone");
    if (std::holds_alternative<ConsoleSource::Device>(source.value()))
        return QStringLiteral("cable.connector");
    // A kind of source not tested above ends here, so a new kind needs its own branch to get
    // another symbol.
    return QStringLiteral("macbook");
}

// A device's name is the user's own text: an ampersand in it is shown, not taken as a shortcut.
QString menuText(const std::string& name)
{
    // "R&D phone" becomes "R&&D phone", which Qt draws with a single ampersand.
    return QString::fromStdString(name).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace

ConsoleSourcePicker::ConsoleSourcePicker(std::shared_ptr<ProjectWindowEnvironment> environment, QWidget* parent)
    : QToolButton(parent)
    , m_environment(std::move(environment))
    , m_menu(new QMenu(this))
{
    setAccessibleName(QStringLiteral("Console Source"));
    setToolTip(QStringLiteral("Console Source"));
    setAutoRaise(true);
    setPopupMode(QToolButton::InstantPopup);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setContentsMargins(Theme::tight, Theme::tight, Theme::tight, Theme::tight);
    setMenu(m_menu);
    refresh();
}

void ConsoleSourcePicker::refresh()
{
    const auto sources = m_environment->consoleSources();
    // Resolved from the same list the rows are built from, so the checked row and the closed label
    // agree.
    const auto selected = ProjectWindowEnvironment::resolveSelectedSource(sources, m_environment->selectedSourceID().get());
    // The rows are built anew each time; clear() deletes the old actions, and their connections go
    // with them.
    m_menu->clear();
    auto* group = new QActionGroup(m_menu);
    for (const auto& source : sources) {
        auto* action = m_menu->addAction(menuText(source.displayName()));
        action->setCheckable(true);
        action->setChecked(selected && selected->id() == source.id());
        group->addAction(action);
        // The ID is captured by value, since the list it comes from is gone by the time a row is
        // chosen.
        connect(action, &QAction::triggered, this,
            [environment = m_environment, id = source.id()] { environment->selectedSourceID().set(id); });
    }
    if (selected) {
        setText(menuText(selected->displayName()));
        setIcon(symbolIcon(symbolOf(*selected), Theme(palette()).color(Theme::Role::Text)));
    } else {
        // Without a selection the label is emptied, or the name of the previous source would stay.
        setText({});
        setIcon({});
    }
}

ClearConsolePanelButton::ClearConsolePanelButton(QString title, std::shared_ptr<ProjectWindowEnvironment> environment, QWidget* parent)
    : QToolButton(parent)
{
    setAccessibleName(title);
    setToolTip(title);
    setText(title);
    setAutoRaise(true);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setIcon(symbolIcon(QStringLiteral("trash"), Theme(palette()).color(Theme::Role::Text)));
    // The selection is looked up at the click and not captured, so the button clears the source
    // selected by then. The captured pointer shares ownership of the environment.
    connect(this, &QToolButton::clicked, this, [environment = std::move(environment)] {
        if (const auto source = environment->selectedSource())
            source->clearConsole();
    });
}

ConsolePanelBottomBar::ConsolePanelBottomBar(Binding<std::string> filter, std::function<void(const std::string&)> onAddToChat,
    std::shared_ptr<ProjectWindowEnvironment> environment, QWidget* parent)
    : QWidget(parent)
    , m_environment(std::move(environment))
    , m_onAddToChat(std::move(onAddToChat))
{
    setAccessibleName(QStringLiteral("Console Bottom Bar"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(8);
    // The member is passed here and to the clear button, because the parameter was already moved
    // from in the initialiser list.
    m_picker = new ConsoleSourcePicker(m_environment, this);
    row->addWidget(m_picker);
    row->addStretch(1);
    m_addToChat = new QPushButton(QStringLiteral("Add to Chat"), this);
    m_addToChat->setAccessibleName(QStringLiteral("Add to Chat"));
    m_addToChat->setDefault(true);
    connect(m_addToChat, &QPushButton::clicked, this, [this] {
        // The caller may pass an empty function, and a click then does nothing.
        if (m_prompt && m_onAddToChat)
            m_onAddToChat(*m_prompt);
    });
    row->addWidget(m_addToChat);
    // In ConsolePanel this binding leads to the filter string whose observer refreshes the log.
    m_filter = new FilterField(std::move(filter), this);
    m_filter->setMaximumWidth(160);
    row->addWidget(m_filter);
    m_clear = new ClearConsolePanelButton(QStringLiteral("Clear Console"), m_environment, this);
    row->addWidget(m_clear);
    refresh();
}

void ConsolePanelBottomBar::refresh()
{
    const auto sources = m_environment->consoleSources();
    // With fewer than two sources there is nothing to choose. The hidden picker keeps its old
    // rows, and they are rebuilt in the same call that shows it again.
    m_picker->setVisible(sources.size() >= 2);
    if (sources.size() >= 2)
        m_picker->refresh();
    // Prompt and visibility are set together, so the button is offered only while there is text to
    // hand on.
    m_prompt = consoleFixItPrompt(ProjectWindowEnvironment::resolveSelectedSource(sources, m_environment->selectedSourceID().get()));
    m_addToChat->setVisible(m_prompt.has_value());
}

} // namespace vorlix
