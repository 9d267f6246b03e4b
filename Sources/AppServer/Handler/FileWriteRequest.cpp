// "writeFile": a client's edit of one project file. The file is replaced whole, its other
// watchers get the new text, and an edited accent colour set updates the project's record.
// Nothing is committed: the edit goes with the next turn's commit.
#include "AppServer/Connection/HandlerSupport.h"
#include "AppServer/Handler/RequestRouter.h"

#include "AppServer/FanOut/FanOut.h"
#include "AppServer/Ports/ProjectFolders.h"
#include "AppServer/Projects/ProjectDescription.h"
#include "AppServer/Registry/AppServerProjectSession.h"
#include "AppServer/Registry/ProjectRegistry.h"
#include "AppServer/Registry/ShortProjectID.h"
#include "AppServer/Registry/ProjectSessions.h"
#include "Base/Core/Error.h"
#include "Base/Files/AtomicFile.h"
#include "Base/Files/FileSystemError.h"

#include <QPointer>

#include <system_error>

namespace vorlix {

namespace {

namespace fs = std::filesystem;

// Where the client's path lies in the project; refused when it would lead outside (absolute,
// "..", a link pointing out), names the project folder itself, or goes through a name git
// refuses to track (every later commit of the project would fail on it).
fs::path writableLocation(const fs::path& projectURL, const ProjectFilePath& path)
{
    if (path.namesRepository())
        throw FileSystemError("write project file", fs::path(path.rawValue()), "git refuses to track a file of this name");
    auto location = path.resolvedBeneath(projectURL);
    if (!location || !path.lastComponent())
        throw FileSystemError("write project file", fs::path(path.rawValue()), "not a file inside the project");
    return std::move(*location);
}

void writeProjectFile(const fs::path& location, const std::string& content)
{
    std::error_code error;
    fs::create_directories(location.parent_path(), error);
    if (error)
        throw FileSystemError("create folder", location.parent_path(), error.value());
    AtomicFile::write(location, content);
}

// The registry is the server's, reached only while the router, which goes with the server, is
// there. The project list hears of the colour before the writer's reply; a failed save is
// logged and the list told all the same.
Task<> updateAccentColor(QPointer<RequestRouter> router, ProjectRegistry* registry, AgentProject::ID projectID, fs::path projectURL, std::stop_token stop)
{
    const auto color = co_await project_description::accentColorText(projectURL, std::move(stop));
    if (!router)
        co_return;
    auto pass = registry->pass("writing the accent colour of " + shortProjectID(projectID.rawValue()));
    if (registry->setAccentColor(projectID, color, pass))
        pass.end();
}

} // namespace

Task<> RequestRouter::writeFile(ClientMessage::WriteFile request, ConnectionID connectionID, std::stop_token stop)
{
    const auto projectURL = m_folders.projectDirectoryURL(request.projectID);
    writeProjectFile(writableLocation(projectURL, request.path), request.content);
    m_fanOut.broadcastFileText(request.content, request.projectID, request.path, connectionID);
    if (auto session = m_sessions.session(request.projectID)) {
        session->shouldAutoRunAfterTurn = true;
        session->writtenTexts.insert_or_assign(request.path, AppServerProjectSession::WrittenText { request.content, connectionID });
    }
    if (!request.path.rawValue().ends_with("AccentColor.colorset/Contents.json"))
        return handler::done(std::move(stop));
    return updateAccentColor(QPointer<RequestRouter>(this), &m_registry, std::move(request.projectID), projectURL, std::move(stop));
}

} // namespace vorlix
