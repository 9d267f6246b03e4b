// A new, empty agent project: a two-file scaffold, the description of the platforms and
// features the user picked, the service's record, the registry entry, and a note for the
// agent that the project is brand new.
#include "AppServer/Handler/RequestRouter.h"

#include "AppServer/Handler/NewProjectFolder.h"
#include "AppServer/Projects/AgentContextTexts.h"
#include "AppServer/Projects/ProjectDescription.h"
#include "AppServer/Projects/ProjectFiles.h"
#include "AppServer/Registry/ProjectRegistry.h"
#include "AppServer/Lifetime/ServerLifetime.h"
#include "AppServer/Ports/SessionAgentProjects.h"
#include "AppServer/Registry/ShortProjectID.h"
#include "Base/Async/Detach.h"
#include "Base/Files/AtomicFile.h"
#include "BuildPipeline/Build/BuildProject.h"
#include "XcodeProject/Assets/AssetCatalog.h"
#include "XcodeProject/BaseProject/BaseProject.h"

#include <QPointer>

namespace vorlix {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view contentViewText = "import SwiftUI\n"
                                             "\n"
                                             "struct ContentView: View {\n"
                                             "    var body: some View {\n"
                                             "        EmptyView()\n"
                                             "    }\n"
                                             "}";

// Names the ContentView that contentViewText declares, so the two files only build together and
// writeScaffold writes both.
constexpr std::string_view appDefinitionText = "import SwiftUI\n"
                                               "\n"
                                               "@main\n"
                                               "struct AppDefinition: App {\n"
                                               "    var body: some Scene {\n"
                                               "        WindowGroup {\n"
                                               "            ContentView()\n"
                                               "        }\n"
                                               "    }\n"
                                               "}";

void writeScaffold(const fs::path& folder)
{
    AssetCatalog::createFolder(folder);
    AtomicFile::write(folder / "ContentView.swift", contentViewText);
    AtomicFile::write(folder / "App.swift", appDefinitionText);
}

} // namespace

// The steps run in a fixed order: check the folder, mark it, write the files, create the service's
// record, register, clear the mark. An exception after the marking leaves the files and the mark
// where they are, as nothing here rolls them back.
Task<> RequestRouter::createProject(ClientMessage::CreateProject request, ConnectionID, std::stop_token stop)
{
    QPointer<RequestRouter> self(this);
    const AgentProject::ID projectID = request.id;
    // Throws before anything is written; the path it returns is either absent or an empty folder.
    const auto folder = handler::newProjectFolder(m_registry, m_folders, projectID);
    const auto icon = BuildProject::appIconInput(std::nullopt, SymbolAppIconConfiguration::defaultConfiguration());

    // Comes after the check, so that a refused identifier never gets another project's folder
    // marked, and before the first write into the folder.
    handler::markUnregistered(folder);
    AssetCatalog::createFolder(folder);
    writeScaffold(folder / BaseProject::appFolderName);
    // Refers into the request, which the coroutine holds by value, so it is still valid after the
    // waits below.
    const auto& platforms = request.platforms;
    // A watch app of its own beside another platform's; a watch-only app lives in "App".
    if (platforms.watchOS && (platforms.iPhone || platforms.iPad || platforms.macOS))
        writeScaffold(folder / BaseProject::watchFolderName);
    // The identifier is part of the dotted name, which keeps it distinct for each project: the
    // identifier "abc" gives "app.vorlix.new.abc".
    const BaseProject description(request.name, std::nullopt, "1.0", "1", "app.vorlix.new." + projectID.rawValue(), {}, "26.0", icon, "blue", {},
        platforms, request.systemAdditions);
    description.write(folder);

    // Works from the folder, so it has to follow the writing of the description.
    auto accentColor = co_await project_description::accentColorText(folder, stop);
    // The router may be destroyed during a wait, so this check follows each co_await, before any
    // member is used again.
    ensureAlive(self);
    AppServerProjectRecord record;
    record.name = request.name;
    record.accentColor = std::move(accentColor);

    const auto project = shortProjectID(projectID.rawValue());
    m_logger.info("Creating agent project {} ({}…) on server", request.name, project);
    // Runs before the registration, which needs the dates of the returned project. If the service
    // fails, the exception leaves the registry without the project.
    const auto created = co_await m_agentProjects.createAgentProject(projectID, request.name, std::nullopt, stop);
    ensureAlive(self);
    handler::registerNewProject(m_registry, projectID, std::move(record), created);
    // Reached only once the project is registered and saved; when there is no text for the chosen
    // platforms and additions, no reminder is added.
    if (auto note = newProjectContextText(platforms, request.systemAdditions, folder))
        m_files.addReminder(AgentReminder { std::move(*note), AgentReminder::Source::newProjectScaffold }, projectID);
    // Detached, so the request ends without waiting for the flush. The request's stop token is not
    // passed on, so stopping the request does not stop the clearing, while the router as owner
    // still bounds it.
    detach(handler::clearUnregisteredMark(self.data(), &m_registry, projectID, folder), m_logger);
}

} // namespace vorlix
