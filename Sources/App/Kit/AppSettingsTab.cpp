/*
 * Describes the settings panes through switches and fixed lists, and opens the settings window at
 * one of them. The functions in the namespace keep no state. The action at the end moves the
 * shared navigation history first and opens the window second.
 */
#include "App/Kit/AppSettingsTab.h"

namespace vorlix {

namespace AppSettingsTabs {

// The size and the list are both kept by hand. Raising the size without adding the new pane would
// still compile, and the last element would become account, the enumerator with value 0.
std::array<AppSettingsTab, 10> allCases()
{
    using enum AppSettingsTab;
    return { account, developerAccount, gitHub, appPreview, intelligence, interface, extensions, transcripts, vignettes, remote };
}

QString title(AppSettingsTab tab)
{
    // There is no default case, so a compiler can warn when a new pane has no title. The return
    // after the switch serves only values outside the enumerators and gives a null string.
    switch (tab) {
    case AppSettingsTab::account: return QStringLiteral("Account");
    case AppSettingsTab::developerAccount: return QStringLiteral("Developer");
    case AppSettingsTab::gitHub: return QStringLiteral("GitHub");
    case AppSettingsTab::appPreview: return QStringLiteral("App Preview");
    case AppSettingsTab::intelligence: return QStringLiteral("Intelligence");
    case AppSettingsTab::interface: return QStringLiteral("Interface");
    case AppSettingsTab::extensions: return QStringLiteral("Extensions");
    case AppSettingsTab::transcripts: return QStringLiteral("Transcripts");
    case AppSettingsTab::vignettes: return QStringLiteral("Vignettes");
    case AppSettingsTab::remote: return QStringLiteral("Remote");
    }
    return {};
}

QString icon(AppSettingsTab tab)
{
    switch (tab) {
    case AppSettingsTab::account: return QStringLiteral("at");
    case AppSettingsTab::developerAccount: return QStringLiteral("hammer");
    case AppSettingsTab::gitHub: return QStringLiteral("github");
    case AppSettingsTab::appPreview: return QStringLiteral("iphone");
    case AppSettingsTab::intelligence: return QStringLiteral("sparkles");
    case AppSettingsTab::interface: return QStringLiteral("pencil.and.scribble");
    case AppSettingsTab::extensions: return QStringLiteral("shippingbox");
    case AppSettingsTab::transcripts: return QStringLiteral("text.bubble");
    case AppSettingsTab::vignettes: return QStringLiteral("photo.stack");
    case AppSettingsTab::remote: return QStringLiteral("antenna.radiowaves.left.and.right");
    }
    return {};
}

std::array<AppSettingsTab, 7> sidebarRows()
{
    using enum AppSettingsTab;
    return { account, intelligence, developerAccount, gitHub, appPreview, interface, remote };
}

bool needsSession(AppSettingsTab tab)
{
    return tab == AppSettingsTab::intelligence || tab == AppSettingsTab::developerAccount || tab == AppSettingsTab::gitHub;
}

} // namespace AppSettingsTabs

void OpenSettingsAction::operator()(std::optional<AppSettingsTab> tab) const
{
    // The pane is selected before the window opens, so the window already finds it current.
    // Without a pane the history stays untouched.
    if (tab && navigationState)
        navigationState->setSelection(*tab);
    // Calling an empty std::function throws, hence the test.
    if (openWindow)
        openWindow();
}

} // namespace vorlix
