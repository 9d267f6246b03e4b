#pragma once

#include "App/Kit/FocusedValues.h"
#include "App/Kit/MenuItem.h"
#include "App/Kit/OpenProjectWindowAction.h"

#include <QUrl>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vorlix {

class AppStateManager;
class UpdateChecker;
class UserDefaults;
class VorlixClient;

// The Help menu's web pages; their addresses are settings of a deployment.
struct HelpPages {
    std::string releaseNotes;
    std::string termsOfUse;
    std::string privacy;

    // The pages this build was configured with.
    static HelpPages configured();
};

// The menu bar's commands: the application menu ("Vorlix"), File, Edit, View, Project, Preview and Help. They
// hold no window: what they act on comes from the app-wide services below and from the values
// the window in front publishes. An item whose value or action is absent is shown disabled,
// and does nothing if chosen all the same. A built set is a snapshot: its actions use the
// values it was built from. Main thread.
class VorlixCommands {
public:
    struct Environment {
        VorlixClient* client = nullptr;
        AppStateManager* appStateManager = nullptr;
        std::function<void(std::string_view id)> openWindow;
        OpenProjectWindowAction openProjectWindow;
        // None in a build without an update feed.
        UpdateChecker* updater = nullptr;
        HelpPages pages = HelpPages::configured();
        // Hands a link to the desktop (browser, mail program).
        std::function<void(const QUrl&)> openURL;
        std::function<void()> quit;
        // Where the app-wide settings of the menus live; none: the standard store.
        std::shared_ptr<UserDefaults> defaults;
    };

    VorlixCommands(Environment environment, FocusedValues focused);
    // Over an environment shared by every build, as the menu bar keeps it.
    VorlixCommands(std::shared_ptr<const Environment> environment, FocusedValues focused);

    std::vector<Menu> menus() const;

private:
    bool hasSession() const;
    Menu applicationMenu() const;
    Menu fileMenu() const;
    Menu editMenu() const;
    Menu viewMenu() const;
    Menu projectMenu() const;
    Menu previewMenu() const;
    Menu helpMenu() const;
    MenuItem shareItem() const;
    MenuItem exportItem() const;
    MenuItem detailPanelChoice(DetailPanel panel, std::string_view title, std::string_view symbol) const;
    MenuItem consoleMenu() const;
    MenuItem fontSizeMenu() const;
    MenuItem runOnMenu(bool canRun) const;
    MenuItem xcodeSimulatorMenu(bool canRun) const;
    MenuItem hardwareButtonsMenu() const;
    MenuItem dynamicTypeMenu() const;
    MenuItem keyboardLanguageToggle() const;
    static void openPage(const Environment& environment, const std::string& address);

    std::shared_ptr<const Environment> m_environment;
    // Shared by the actions of this build.
    std::shared_ptr<const FocusedValues> m_focused;
};

} // namespace vorlix
