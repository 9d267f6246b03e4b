#pragma once

#include <QString>

#include <array>

namespace vorlix {

// The pages of a classic project's settings window, in their order; the project window opens
// the settings at one of them.
enum class ProjectSettingsTab { general, personalization, distribute, versions, capabilities };

inline constexpr std::array<ProjectSettingsTab, 5> allProjectSettingsTabs { ProjectSettingsTab::general,
    ProjectSettingsTab::personalization, ProjectSettingsTab::distribute, ProjectSettingsTab::versions, ProjectSettingsTab::capabilities };

// "Your App", "Personalization", "Distribute", "Versions", "Capabilities".
QString title(ProjectSettingsTab tab);
// The symbol beside the title in the sidebar, and in the page's header.
QString symbolName(ProjectSettingsTab tab);

} // namespace vorlix
