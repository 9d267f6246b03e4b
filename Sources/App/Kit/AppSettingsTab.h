#pragma once

#include "App/Navigation/BidirectionalNavigationState.h"

#include <QString>

#include <array>
#include <functional>
#include <optional>

namespace vorlix {

// The panes of the settings window, in their declared order.
enum class AppSettingsTab { account, developerAccount, gitHub, appPreview, intelligence, interface, extensions, transcripts, vignettes, remote };

using SettingsNavigationState = BidirectionalNavigationState<AppSettingsTab>;

namespace AppSettingsTabs {

std::array<AppSettingsTab, 10> allCases();
QString title(AppSettingsTab tab);
// A symbol of our set, or for GitHub the "github" image.
QString icon(AppSettingsTab tab);
// The rows of the sidebar's first section, top to bottom; Extensions, Transcripts and
// Vignettes have none there.
std::array<AppSettingsTab, 7> sidebarRows();
// Chosen only while someone is signed in.
bool needsSession(AppSettingsTab tab);

} // namespace AppSettingsTabs

// Opens the settings window, at a pane when one is given: the pane is appended to the shared
// history after the current entry (even when it is the current one already). Without a
// history (a window outside the application) the window opens at whatever pane is current.
struct OpenSettingsAction {
    std::function<void()> openWindow;
    SettingsNavigationState* navigationState = nullptr;

    void operator()(std::optional<AppSettingsTab> tab = std::nullopt) const;
};

} // namespace vorlix
