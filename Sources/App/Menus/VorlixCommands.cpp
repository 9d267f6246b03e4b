#include "App/Menus/VorlixCommands.h"

#include "App/Menus/UpdateChecker.h"
#include "App/Sharing/AgentProjectShareLink.h"
#include "App/Sharing/ClassicProjectShareLink.h"
#include "App/State/AppStateManager.h"
#include "ProjectClient/Controller/AgentProjectController.h"
#include "Service/Session/Session.h"
#include "Service/Session/VorlixClient.h"
#include "Net/Environment/VorlixClientEnvironment.h"

#include <QCoreApplication>

// The pages' sites; left empty, the service's own web site and the platform's licence page hold.
#ifndef VORLIX_WEB_SITE_BASE
#define VORLIX_WEB_SITE_BASE ""
#endif
#ifndef VORLIX_TERMS_OF_USE_BASE
#define VORLIX_TERMS_OF_USE_BASE "https://www.apple.com"
#endif

namespace vorlix {

namespace {

void call(const MenuAction& action)
{
    if (action)
        action();
}

// Raises a request to the key window's composer, which lowers it once it has acted. Where none
// took it (the window shows none yet) it is lowered here: left raised, the next request would
// change nothing and go unheard.
void raise(ObservedField<bool>& request)
{
    request.set(true);
    request.set(false);
}

} // namespace

HelpPages HelpPages::configured()
{
    std::string site = VORLIX_WEB_SITE_BASE;
    if (site.empty())
        site = VorlixClientEnvironment::production.webBaseURL().toString(QUrl::StripTrailingSlash).toStdString();
    return { site + "/updates/mac/releases.html", std::string(VORLIX_TERMS_OF_USE_BASE) + "/legal/internet-services/itunes/dev/stdeula/",
        site + "/privacy" };
}

VorlixCommands::VorlixCommands(Environment environment, FocusedValues focused)
    : VorlixCommands(std::make_shared<const Environment>(std::move(environment)), std::move(focused))
{
}

VorlixCommands::VorlixCommands(std::shared_ptr<const Environment> environment, FocusedValues focused)
    : m_environment(std::move(environment)), m_focused(std::make_shared<const FocusedValues>(std::move(focused)))
{
}

std::vector<Menu> VorlixCommands::menus() const
{
    std::vector<Menu> menus;
    menus.reserve(7);
    menus.push_back(applicationMenu());
    menus.push_back(fileMenu());
    menus.push_back(editMenu());
    menus.push_back(viewMenu());
    menus.push_back(projectMenu());
    menus.push_back(previewMenu());
    menus.push_back(helpMenu());
    return menus;
}

bool VorlixCommands::hasSession() const
{
    return m_environment->client && m_environment->client->session();
}

Menu VorlixCommands::applicationMenu() const
{
    const auto environment = m_environment;
    Menu menu { "application", "Vorlix", {} };
    menu.items.reserve(12);
    menu.items.push_back(MenuItem::command("app.about", "About Vorlix", "info.circle", {}, true, [environment] {
        if (environment->openWindow)
            environment->openWindow("about");
    }));
    menu.items.push_back(MenuItem::command("app.settings", "Settings…", "gear", QKeyCombination(Qt::ControlModifier, Qt::Key_Comma), true, [environment] {
        if (environment->openWindow)
            environment->openWindow("settings");
    }));
    UpdateChecker* updater = m_environment->updater;
    menu.items.push_back(MenuItem::command("app.checkForUpdates", "Check for Updates…", "arrow.trianglehead.2.clockwise.rotate.90", {},
        updater && updater->canCheckForUpdates().value(), [updater] {
            if (updater)
                updater->checkForUpdates();
        }));
    menu.items.push_back(MenuItem::separator("app.separator"));
    menu.items.push_back(MenuItem::command("app.quit", "Quit Vorlix", "", QKeyCombination(Qt::ControlModifier, Qt::Key_Q), true, [environment] {
        if (environment->quit)
            environment->quit();
        else
            QCoreApplication::quit();
    }));
    return menu;
}

Menu VorlixCommands::fileMenu() const
{
    const auto environment = m_environment;
    const auto focused = m_focused;
    const bool signedIn = hasSession();
    Menu menu { "file", "File", {} };
    menu.items.reserve(12);
    menu.items.push_back(MenuItem::command("file.newProject", "New Project", "plus", QKeyCombination(Qt::ControlModifier, Qt::Key_N), signedIn, [environment, focused] {
        const ProjectSource source = focused->projectSource.value_or(ProjectSource::agent);
        environment->openProjectWindow(OpenProject::makeNew(source));
    }));
    menu.items.push_back(MenuItem::command("file.addGitHubRepository", "Add GitHub Repository…", "github", {}, signedIn, [environment] {
        if (environment->openWindow)
            environment->openWindow("github-import");
    }));
    menu.items.push_back(MenuItem::command("file.open", "Open…", "arrow.up.right", QKeyCombination(Qt::ControlModifier, Qt::Key_O), signedIn, [environment] {
        if (environment->openWindow)
            environment->openWindow("home-window");
    }));
    menu.items.push_back(MenuItem::separator("file.separator"));
    menu.items.push_back(shareItem());
    menu.items.push_back(exportItem());
    if (signedIn && m_environment->client->session()->hasNonLearnProject()) {
        menu.items.push_back(MenuItem::command("file.upgradeToAgent", "Upgrade to Vorlix Agent…", "bolt.fill", {}, bool(m_focused->upgradeToAgentAction),
            [focused] { call(focused->upgradeToAgentAction); }));
    }
    return menu;
}

MenuItem VorlixCommands::shareItem() const
{
    const auto focused = m_focused;
    const auto& shareable = m_focused->shareableProject;
    const auto& controller = m_focused->agentProjectController;
    const bool isBusy = m_focused->projectMenuActions && m_focused->projectMenuActions->messageSendState != MessageSendState::idle;
    const auto agentID = shareable ? shareable->agentProjectID() : std::nullopt;
    constexpr std::string_view title = "Share Copy…";
    constexpr std::string_view symbol = "square.and.arrow.up";
    // A project imported from GitHub is shared through its repository, never as a copy.
    if (agentID && controller && controller->projectList().githubImportID(*agentID))
        return MenuItem::command("file.share", title, symbol, {}, false, {});
    if (shareable && shareable->classicProjectID() && hasSession())
        return ClassicProjectShareLink(m_environment->client->session(), *shareable->classicProjectID()).menuItem("file.share", m_environment->openURL);
    if (m_focused->shareCurrentProjectAction)
        return MenuItem::command("file.share", title, symbol, {}, !isBusy, [focused] { call(focused->shareCurrentProjectAction); });
    if (agentID && controller)
        return AgentProjectShareLink(*agentID, controller).menuItem("file.share", !isBusy, m_environment->openURL);
    return MenuItem::command("file.share", title, symbol, {}, false, {});
}

MenuItem VorlixCommands::exportItem() const
{
    const auto focused = m_focused;
    const auto& bundle = m_focused->projectMenuActions;
    const bool enabled = m_focused->exportAsXcodeProjectAction
        || (bundle && bundle->exportAsXcodeProject && bundle->messageSendState == MessageSendState::idle);
    return MenuItem::command("file.exportAsXcodeProject", "Export as Xcode Project…", "square.and.arrow.up.on.square", {}, enabled, [focused] {
        if (focused->exportAsXcodeProjectAction)
            focused->exportAsXcodeProjectAction();
        else if (focused->projectMenuActions)
            call(focused->projectMenuActions->exportAsXcodeProject);
    });
}

Menu VorlixCommands::editMenu() const
{
    AppStateManager* appState = m_environment->appStateManager;
    const auto focused = m_focused;
    const auto& bundle = m_focused->projectMenuActions;
    Menu menu { "edit", "Edit", {} };
    menu.items.reserve(12);
    menu.items.push_back(MenuItem::command("edit.focusMessageField", "Focus Message Field", "character.cursor.ibeam", QKeyCombination(Qt::ControlModifier, Qt::Key_Slash),
        bundle && bundle->projectSource, [appState, focused] {
            if (appState && focused->projectMenuActions && focused->projectMenuActions->projectSource)
                raise(appState->shouldFocusPrompt);
        }));
    menu.items.push_back(MenuItem::command("edit.sendMessage", "Send Message", "arrow.up", QKeyCombination(Qt::ControlModifier, Qt::Key_Return),
        bundle && bundle->canSendMessage, [appState, focused] {
            if (appState && focused->projectMenuActions && focused->projectMenuActions->canSendMessage)
                raise(appState->shouldSendMessage);
        }));
    menu.items.push_back(MenuItem::separator("edit.separator"));
    menu.items.push_back(MenuItem::command("edit.delete", "Delete", "trash", QKeyCombination(Qt::NoModifier, Qt::Key_Delete),
        static_cast<bool>(m_focused->deleteAction), [focused] { call(focused->deleteAction); }));
    return menu;
}

Menu VorlixCommands::helpMenu() const
{
    const auto focused = m_focused;
    const auto& bundle = m_focused->projectMenuActions;
    Menu menu { "help", "Help", {} };
    menu.items.reserve(12);
    menu.items.push_back(MenuItem::command("help.sendFeedback", "Send Feedback", "exclamationmark.bubble", {}, bundle && bundle->projectSource, [focused] {
        if (focused->projectMenuActions)
            call(focused->projectMenuActions->sendFeedback);
    }));
    menu.items.push_back(MenuItem::command("help.contactUs", "Contact Us", "envelope", {}, true, [environment = m_environment] {
        const auto link = VorlixClient::supportEmailURL(environment->client ? environment->client->session() : nullptr, "Vorlix Support");
        if (link && environment->openURL)
            environment->openURL(*link);
    }));
    menu.items.push_back(MenuItem::separator("help.separator"));
    menu.items.push_back(MenuItem::command("help.whatsNew", "What’s New in Vorlix", "rays", {}, true,
        [environment = m_environment] { openPage(*environment, environment->pages.releaseNotes); }));
    menu.items.push_back(MenuItem::command("help.termsOfUse", "Terms of Use", "doc.text", {}, true,
        [environment = m_environment] { openPage(*environment, environment->pages.termsOfUse); }));
    menu.items.push_back(MenuItem::command("help.privacyPolicy", "Privacy Policy", "hand.raised", {}, true,
        [environment = m_environment] { openPage(*environment, environment->pages.privacy); }));
    return menu;
}

void VorlixCommands::openPage(const Environment& environment, const std::string& address)
{
    const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
    // A setting that is no web address opens nothing, and says nothing.
    if (!url.isValid() || url.isRelative() || url.host().isEmpty() || (url.scheme() != "https" && url.scheme() != "http"))
        return;
    if (environment.openURL)
        environment.openURL(url);
}

} // namespace vorlix
