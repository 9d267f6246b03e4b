/*
 * Makes the agent tab's information button, colours its mark to suit the row and opens its
 * popover, one at a time.
 */
#include "App/Home/BetaBadge.h"

#include "App/Transcript/AgentPopoverContent.h"
#include "UIShared/Controls/Popover.h"
#include "Graphics/Symbols/Icons.h"
#include "UIShared/Theme/Theme.h"

namespace vorlix {

BetaBadge* BetaBadge::make(ProjectListTab tab, QWidget* parent)
{
    // Callers must expect null for other tabs.
    if (tab != ProjectListTab::agentProjects)
        return nullptr;
    return new BetaBadge(parent);
}

BetaBadge::BetaBadge(QWidget* parent) : QToolButton(parent)
{
    setObjectName(QStringLiteral("agent-more-info"));
    setAccessibleName(QStringLiteral("More Info"));
    setToolTip(QStringLiteral("More Info"));
    setAutoRaise(true);
    setFocusPolicy(Qt::NoFocus);
    // Gives the button its first icon; without this it would stay blank until the row's selection
    // changed.
    setOnSelectedRow(false);
    connect(this, &QToolButton::clicked, this, [this] { showPopover(); });
}

void BetaBadge::setOnSelectedRow(bool selected)
{
    const Theme theme(palette());
    setIcon(symbolIcon(QStringLiteral("info.circle"), theme.color(selected ? Theme::Role::AccentText : Theme::Role::SecondaryText)));
}

void BetaBadge::showPopover()
{
    // A popover that is hidden but not yet deleted does not block a new one, which then replaces
    // it in m_popover.
    if (isShowingPopover())
        return;
    auto* content = new AgentPopoverContent(std::nullopt);
    content->setObjectName(QStringLiteral("agent-popover"));
    m_popover = content;
    vorlix::showPopover(content, this);
}

} // namespace vorlix
