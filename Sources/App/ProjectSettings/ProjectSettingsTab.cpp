/*
 * Maps each settings tab to its title and symbol name through two switches without a default case,
 * so a compiler that warns about unhandled enumerators can point out a tab that was added to the
 * enum but not here.
 */
#include "App/ProjectSettings/ProjectSettingsTab.h"

namespace vorlix {

QString title(ProjectSettingsTab tab)
{
    switch (tab) {
    case ProjectSettingsTab::general: return QStringLiteral("Your App");
    case ProjectSettingsTab::personalization: return QStringLiteral("Personalization");
    case ProjectSettingsTab::distribute: return QStringLiteral("Distribute");
    case ProjectSettingsTab::versions: return QStringLiteral("Versions");
    case ProjectSettingsTab::capabilities: return QStringLiteral("Capabilities");
    }
    // Reached by a value outside the enumerators; the caller gets a null string.
    return {};
}

QString symbolName(ProjectSettingsTab tab)
{
    switch (tab) {
    case ProjectSettingsTab::general: return QStringLiteral("gear");
    case ProjectSettingsTab::personalization: return QStringLiteral("sparkles");
    case ProjectSettingsTab::distribute: return QStringLiteral("appstore");
    case ProjectSettingsTab::versions: return QStringLiteral("tag");
    case ProjectSettingsTab::capabilities: return QStringLiteral("checklist.checked");
    }
    return {};
}

} // namespace vorlix
