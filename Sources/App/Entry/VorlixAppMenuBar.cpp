/*
 * Creates the update checker, hands it to the menu commands together with the client, application
 * state and window actions, and registers a hook that installs those commands into a window passed
 * to it.
 */
#include "App/Entry/VorlixApp.h"

#include "App/Menus/MenuCommands.h"
#include "App/Menus/UpdateChecker.h"
#include "Transcript/Cells/TranscriptLinkOpener.h"

namespace vorlix {

// The menus every window shows, and the update check they offer.
void VorlixApp::declareMenuBar()
{
    UpdateChecker::Options updates;
    if (m_options.updateFeedURL)
        updates.feedURL = *m_options.updateFeedURL;
    updates.defaults = m_options.defaults;
    updates.openPage = [](const QUrl& page) { TranscriptLinkOpener::open(page); };
    m_updateChecker = std::make_unique<UpdateChecker>(std::move(updates));

    VorlixCommands::Environment environment;
    environment.client = m_client.get();
    environment.appStateManager = &m_appStateManager;
    environment.openWindow = [this](std::string_view id) { m_windows.openWindow(id); };
    environment.openProjectWindow = m_windows.openProjectWindowAction();
    // The commands get a bare pointer, so the checker has to exist before this environment is
    // filled in.
    environment.updater = m_updateChecker.get();
    environment.openURL = [](const QUrl& url) { TranscriptLinkOpener::open(url); };
    m_menuCommands = std::make_unique<MenuCommands>(std::move(environment));
    // The hook reads m_menuCommands when it runs, not now.
    m_windows.setDidMakeWindow([this](QWidget& window) { m_menuCommands->install(window); });
}

} // namespace vorlix
