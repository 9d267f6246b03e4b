// The View menu: the home window's refresh, the project window's version history and detail
// panel, its console, and the source editor's font size and line wrapping (app-wide).
#include "App/Menus/VorlixCommands.h"

#include "App/State/AppStateManager.h"

namespace vorlix {

Menu VorlixCommands::viewMenu() const
{
    const auto focused = m_focused;
    const auto& bundle = m_focused->projectMenuActions;
    AppStateManager* appState = m_environment->appStateManager;
    Menu menu { "view", "View", {} };
    menu.items.reserve(16);

    menu.items.push_back(MenuItem::command("view.refreshProjects", "Refresh Projects", "arrow.clockwise", QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_R),
        m_focused->homeMenuActions.has_value(), [focused] {
            if (focused->homeMenuActions && focused->homeMenuActions->refreshProjects)
                focused->homeMenuActions->refreshProjects();
        }));
    menu.items.push_back(MenuItem::separator("view.separator.1"));

    const bool historyShown = bundle && bundle->isVersionHistoryVisible;
    menu.items.push_back(MenuItem::command("view.versionHistory", historyShown ? "Hide Version History" : "Show Version History",
        "clock.arrow.trianglehead.counterclockwise.rotate.90", {}, bundle && bundle->toggleVersionHistory, [focused] {
            if (focused->projectMenuActions && focused->projectMenuActions->toggleVersionHistory)
                focused->projectMenuActions->toggleVersionHistory();
        }));
    menu.items.push_back(MenuItem::separator("view.separator.2"));

    menu.items.push_back(detailPanelChoice(DetailPanel::appPreview, "App Preview", "iphone"));
    menu.items.push_back(detailPanelChoice(DetailPanel::sourceFiles, "Source Files", "curlybraces"));
    menu.items.push_back(MenuItem::separator("view.separator.3"));

    menu.items.push_back(consoleMenu());
    menu.items.push_back(MenuItem::separator("view.separator.4"));

    menu.items.push_back(fontSizeMenu());
    MenuItem wrap = MenuItem::command("view.wrapLines", "Wrap Lines", "text.append", QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_L), true, [appState] {
        if (appState)
            appState->setSourceEditorLineWrappingEnabled(!appState->isSourceEditorLineWrappingEnabled());
    });
    wrap.kind = MenuItem::Kind::toggle;
    wrap.isChecked = appState && appState->isSourceEditorLineWrappingEnabled();
    menu.items.push_back(std::move(wrap));
    menu.items.push_back(MenuItem::separator("view.separator.5"));
    return menu;
}

MenuItem VorlixCommands::detailPanelChoice(DetailPanel panel, std::string_view title, std::string_view symbol) const
{
    const std::string_view id = panel == DetailPanel::appPreview ? "view.mode.appPreview" : "view.mode.sourceFiles";
    const auto& bundle = m_focused->projectMenuActions;
    // Without an open project there is nothing to choose between: plain entries, disabled.
    if (!bundle || !bundle->projectSource || !bundle->selectedDetailPanel)
        return MenuItem::command(id, title, symbol, {}, false, {});
    const auto focused = m_focused;
    MenuItem choice = MenuItem::command(id, title, symbol, {}, true, [focused, panel] {
        if (focused->projectMenuActions && focused->projectMenuActions->selectedDetailPanel)
            focused->projectMenuActions->selectedDetailPanel->set(panel);
    });
    choice.kind = MenuItem::Kind::choice;
    choice.isChecked = bundle->selectedDetailPanel->get() == panel;
    return choice;
}

MenuItem VorlixCommands::consoleMenu() const
{
    const auto focused = m_focused;
    const auto& console = m_focused->consolePanelMenuActions;
    // Read once, as the menu is built: the titles follow the console on the next build.
    const bool expanded = console && console->isExpanded.get();
    MenuItem menu = MenuItem::submenu("view.console", "Console", "apple.terminal");
    menu.items.reserve(3);
    menu.items.push_back(MenuItem::command("view.console.toggle", expanded ? "Hide" : "Show", "inset.filled.bottomthird.rectangle",
        QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_C), console.has_value(), [focused] {
            if (focused->consolePanelMenuActions)
                focused->consolePanelMenuActions->isExpanded.set(!focused->consolePanelMenuActions->isExpanded.get());
        }));
    menu.items.push_back(MenuItem::command("view.console.clear", "Clear", "trash", QKeyCombination(Qt::ControlModifier, Qt::Key_K), expanded, [focused] {
        if (focused->consolePanelMenuActions && focused->consolePanelMenuActions->clearConsole)
            focused->consolePanelMenuActions->clearConsole();
    }));
    return menu;
}

MenuItem VorlixCommands::fontSizeMenu() const
{
    AppStateManager* appState = m_environment->appStateManager;
    const FontSize size = appState ? appState->sourceEditorFontSize() : FontSizes::defaultSize;
    MenuItem menu = MenuItem::submenu("view.editorFontSize", "Editor Font Size", "textformat.size");
    menu.items.reserve(3);
    const auto step = [appState](std::optional<FontSize> (*next)(FontSize)) {
        return [appState, next] {
            if (!appState)
                return;
            if (const auto stepped = next(appState->sourceEditorFontSize()))
                appState->setSourceEditorFontSize(*stepped);
        };
    };
    menu.items.push_back(MenuItem::command("view.editorFontSize.increase", "Increase", "", QKeyCombination(Qt::ControlModifier, Qt::Key_Plus),
        FontSizes::nextLarger(size).has_value(), step(&FontSizes::nextLarger)));
    menu.items.push_back(MenuItem::command("view.editorFontSize.decrease", "Decrease", "", QKeyCombination(Qt::ControlModifier, Qt::Key_Minus),
        FontSizes::nextSmaller(size).has_value(), step(&FontSizes::nextSmaller)));
    menu.items.push_back(MenuItem::command("view.editorFontSize.default", "Default", "", QKeyCombination(Qt::ControlModifier, Qt::Key_0), size != FontSizes::defaultSize,
        [appState] {
            if (appState)
                appState->setSourceEditorFontSize(FontSizes::defaultSize);
        }));
    return menu;
}

} // namespace vorlix
