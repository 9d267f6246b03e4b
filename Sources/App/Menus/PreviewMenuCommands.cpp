// The Preview menu: the window in front's preview tabs, its embedded simulator (refresh,
// rotation, Home, the hardware buttons, appearance, contrast, text size and the software
// keyboard), and whether the embedded simulators follow this machine's keyboard language
// (app-wide).
#include "App/Menus/VorlixCommands.h"

#include "App/Preview/PreviewSlotRules.h"
#include "Base/Settings/UserDefaults.h"
#include "BuildPipeline/Run/SimulatorDeviceHandle.h"

#include <algorithm>

namespace vorlix {

namespace {

using Member = MenuAction EmbeddedPreviewMenuActions::*;

// An entry that calls the bundle's member as the menus were last built; disabled while the
// bundle or the member is absent.
MenuItem memberItem(const std::shared_ptr<const FocusedValues>& focused, std::string_view id, std::string_view title,
    std::string_view symbol, std::optional<QKeyCombination> shortcut, Member member)
{
    const auto& bundle = focused->embeddedPreviewMenuActions;
    return MenuItem::command(id, title, symbol, shortcut, bundle && (*bundle).*member, [focused, member] {
        const auto& actions = focused->embeddedPreviewMenuActions;
        if (actions && (*actions).*member)
            ((*actions).*member)();
    });
}

} // namespace

Menu VorlixCommands::previewMenu() const
{
    const auto focused = m_focused;
    const auto& bundle = m_focused->embeddedPreviewMenuActions;
    Menu menu { "preview", "Preview", {} };
    menu.items.reserve(20);

    // Tabs only when there is a choice to make, drawn as the window's tab picker draws them:
    // the running ones first, then those the preview limit holds back under "Paused", each
    // with its device's symbol (struck through while paused); the shown one checked.
    if (bundle && bundle->tabs.size() >= 2) {
        const auto sections = preview_slots::splitTabs(bundle->tabs, bundle->runnableSlotIDs);
        const auto entry = [&](const EmbeddedPreviewTab& tab, bool paused) {
            MenuItem made = MenuItem::command("preview.tab." + tab.id().rawValue, tab.title(), preview_slots::tabSymbol(tab, paused), {},
                bool(bundle->selectTab), [focused, slotID = tab.id()] {
                    const auto& actions = focused->embeddedPreviewMenuActions;
                    if (!actions || !actions->selectTab)
                        return;
                    // The tab as the bundle lists it when chosen; none once it has gone.
                    const auto chosen = std::ranges::find(actions->tabs, slotID, &EmbeddedPreviewTab::id);
                    actions->selectTab(chosen == actions->tabs.end() ? std::nullopt : std::optional(*chosen));
                });
            made.kind = MenuItem::Kind::choice;
            made.symbolStyle = paused ? MenuItem::SymbolStyle::dimmed : MenuItem::SymbolStyle::shown;
            made.isChecked = bundle->selectedTab && bundle->selectedTab->id() == tab.id();
            return made;
        };
        for (const auto& tab : sections.running)
            menu.items.push_back(entry(tab, false));
        if (!sections.paused.empty()) {
            menu.items.push_back(MenuItem::section("preview.tabs.paused", "Paused"));
            for (const auto& tab : sections.paused)
                menu.items.push_back(entry(tab, true));
        }
        menu.items.push_back(MenuItem::separator("preview.separator.tabs"));
    }

    menu.items.push_back(memberItem(focused, "preview.refresh", "Refresh", "arrow.clockwise",
        QKeyCombination(Qt::ControlModifier, Qt::Key_R), &EmbeddedPreviewMenuActions::refresh));
    menu.items.push_back(MenuItem::separator("preview.separator.1"));
    menu.items.push_back(
        memberItem(focused, "preview.rotateLeft", "Rotate Left", "rotate.left", {}, &EmbeddedPreviewMenuActions::rotateLeft));
    menu.items.push_back(
        memberItem(focused, "preview.rotateRight", "Rotate Right", "rotate.right", {}, &EmbeddedPreviewMenuActions::rotateRight));
    menu.items.push_back(memberItem(focused, "preview.goHome", "Go Home", "house",
        QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_H), &EmbeddedPreviewMenuActions::goHome));
    menu.items.push_back(hardwareButtonsMenu());
    menu.items.push_back(MenuItem::separator("preview.separator.2"));
    menu.items.push_back(memberItem(focused, "preview.toggleAppearance", "Toggle Appearance", "circle.lefthalf.filled", {},
        &EmbeddedPreviewMenuActions::toggleAppearance));
    menu.items.push_back(memberItem(focused, "preview.toggleIncreaseContrast", "Toggle Increase Contrast", "circle.righthalf.filled", {},
        &EmbeddedPreviewMenuActions::toggleIncreaseContrast));
    menu.items.push_back(dynamicTypeMenu());
    menu.items.push_back(memberItem(
        focused, "preview.toggleKeyboard", "Toggle Software Keyboard", "keyboard", {}, &EmbeddedPreviewMenuActions::toggleKeyboard));
    menu.items.push_back(keyboardLanguageToggle());
    return menu;
}

MenuItem VorlixCommands::hardwareButtonsMenu() const
{
    const auto focused = m_focused;
    MenuItem menu = MenuItem::submenu("preview.hardwareButtons", "Hardware Buttons", "button.vertical.left");
    menu.items.reserve(4);
    menu.items.push_back(memberItem(focused, "preview.lock", "Lock", "lock", {}, &EmbeddedPreviewMenuActions::lock));
    menu.items.push_back(memberItem(focused, "preview.siri", "Siri", "siri", {}, &EmbeddedPreviewMenuActions::activateSiri));
    menu.items.push_back(memberItem(focused, "preview.pressSideButton", "Press Side Button", "button.vertical.right.press", {},
        &EmbeddedPreviewMenuActions::pressSideButton));
    menu.items.push_back(memberItem(focused, "preview.pressActionButton", "Press Action Button", "button.vertical.left.press", {},
        &EmbeddedPreviewMenuActions::pressActionButton));
    return menu;
}

MenuItem VorlixCommands::dynamicTypeMenu() const
{
    const auto focused = m_focused;
    const auto& bundle = m_focused->embeddedPreviewMenuActions;
    const bool enabled = bundle && bundle->setContentSizeCategory;
    const ContentSizeCategory current = bundle ? bundle->contentSizeCategory : ContentSizeCategory::large;
    MenuItem menu = MenuItem::submenu("preview.dynamicType", "Dynamic Type", "textformat.size");
    menu.isEnabled = enabled;
    menu.items.reserve(12);
    for (const ContentSizeCategory category : allContentSizeCategories()) {
        // The size shows as chosen once the window says so, not when the entry is picked.
        MenuItem entry = MenuItem::command("preview.dynamicType." + std::to_string(static_cast<std::int64_t>(category)),
            displayName(category), "", {}, enabled, [focused, category] {
                const auto& actions = focused->embeddedPreviewMenuActions;
                if (actions && actions->setContentSizeCategory)
                    actions->setContentSizeCategory(category);
            });
        entry.kind = MenuItem::Kind::choice;
        entry.isChecked = category == current;
        menu.items.push_back(std::move(entry));
    }
    return menu;
}

MenuItem VorlixCommands::keyboardLanguageToggle() const
{
    const auto& bundle = m_focused->embeddedPreviewMenuActions;
    std::shared_ptr<UserDefaults> defaults = m_environment->defaults ? m_environment->defaults : UserDefaults::standard();
    using Preference = SimulatorKeyboardLanguageSyncPreference;
    const bool isOn = Preference::read(*defaults).value_or(Preference::defaultValue());
    // The simulators follow the keyboard layout of this desktop (HostKeyboardLanguage), which is
    // no macOS: the entry names the system it follows.
    MenuItem toggle
        = MenuItem::command("preview.useMacOSKeyboardLanguage", "Use System Keyboard Language", "globe", {}, bundle && bundle->isEnabled,
            [defaults] { Preference::write(!Preference::read(*defaults).value_or(Preference::defaultValue()), *defaults); });
    toggle.kind = MenuItem::Kind::toggle;
    toggle.isChecked = isOn;
    return toggle;
}

} // namespace vorlix
