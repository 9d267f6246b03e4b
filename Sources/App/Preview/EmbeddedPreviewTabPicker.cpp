/*
 * Offers the preview tabs as a checkable menu on a tool button whose face shows the selected tab.
 * The menu is derived entirely from the stored actions: the constructor and setActions() both end
 * in rebuild(), which fills it anew. A click goes through choose() to the selectTab callback; the
 * check mark and the button's face are set from selectedTab at the next rebuild.
 */
#include "App/Preview/EmbeddedPreviewTabPicker.h"

#include "App/Preview/PreviewSlotRules.h"
#include "Graphics/Symbols/Icons.h"
#include "UIShared/Theme/Theme.h"

#include <QActionGroup>
#include <QMenu>

#include <algorithm>

namespace vorlix {

EmbeddedPreviewTabPicker::EmbeddedPreviewTabPicker(EmbeddedPreviewMenuActions actions, QWidget* parent)
    : QToolButton(parent)
    , m_actions(std::move(actions))
    , m_menu(new QMenu(this))
{
    setObjectName(QStringLiteral("preview-tab-picker"));
    setAccessibleName(QStringLiteral("App Preview"));
    setToolTip(QStringLiteral("App Preview"));
    setAutoRaise(true);
    // A press opens the menu at once; the button has no action of its own.
    setPopupMode(QToolButton::InstantPopup);
    setMenu(m_menu);
    rebuild();
}

void EmbeddedPreviewTabPicker::setActions(EmbeddedPreviewMenuActions actions)
{
    m_actions = std::move(actions);
    rebuild();
}

void EmbeddedPreviewTabPicker::choose(const std::optional<PreviewSlotID>& id)
{
    if (!m_actions.selectTab)
        return;
    const auto& tabs = m_actions.tabs;
    // A missing identity and one that matches no tab both end at tabs.end(), and the callback then
    // receives an empty choice.
    const auto found
        = id ? std::find_if(tabs.begin(), tabs.end(), [&](const EmbeddedPreviewTab& tab) { return tab.id() == *id; }) : tabs.end();
    m_actions.selectTab(found == tabs.end() ? std::nullopt : std::optional(*found));
}

void EmbeddedPreviewTabPicker::rebuild()
{
    m_menu->clear();
    // No tabs hides the button, while a missing callback leaves it visible but disabled.
    setVisible(!m_actions.tabs.empty());
    setEnabled(static_cast<bool>(m_actions.selectTab));
    const auto sections = preview_slots::splitTabs(m_actions.tabs, m_actions.runnableSlotIDs);
    auto* group = new QActionGroup(m_menu);
    // Kept as an optional: when empty it equals no tab's identity, so no entry is checked.
    const auto selected = m_actions.selectedTab ? std::optional(m_actions.selectedTab->id()) : std::nullopt;
    const auto add = [&](const EmbeddedPreviewTab& tab, bool paused) {
        const QString symbol = QString::fromStdString(preview_slots::tabSymbol(tab, paused));
        auto* entry = m_menu->addAction(QString::fromStdString(tab.title()));
        const Theme theme(palette());
        entry->setIcon(symbolIcon(symbol, paused ? theme.color(Theme::Role::SecondaryText) : palette().color(QPalette::WindowText)));
        // The symbol's name travels with the action, since it cannot be read back from the icon.
        entry->setData(symbol);
        entry->setCheckable(true);
        entry->setChecked(selected == tab.id());
        group->addAction(entry);
        // The identity is captured by value and looked up again on click, because the tab
        // reference does not outlive this rebuild.
        connect(entry, &QAction::triggered, this, [this, id = tab.id()] { choose(id); });
        if (selected == tab.id()) {
            setText(entry->text());
            setIcon(entry->icon());
        }
    };
    for (const auto& tab : sections.running)
        add(tab, false);
    if (!sections.paused.empty()) {
        m_menu->addSection(QStringLiteral("Paused"));
        for (const auto& tab : sections.paused)
            add(tab, true);
    }
}

} // namespace vorlix
