// The tools a project's agents reach through the command socket: the icon and App Store
// Connect tools always, building and the build log while the project is open. The list is
// made for every request and holds neither the catalog nor the session, so tools an agent
// still holds after they went answer "Build is not available".
#include "AppServer/Tools/AgentToolCatalog.h"

#include "AppServer/Ports/ASCAuthSetup.h"
#include "AppServer/Ports/AgentBuilds.h"
#include "AppServer/Ports/ProjectFolders.h"
#include "AppServer/Registry/AppServerProjectSession.h"
#include "AppServer/Registry/ProjectSessions.h"
#include "AppServer/Simulator/AppServerSimulatorSession.h"
#include "Base/Core/Error.h"
#include "Base/Files/FileSystemError.h"
#include "Tools/BuildTools/BuildTools.h"
#include "Graphics/Icons/VorlixIconRenderer.h"

#include <QPointer>

#include <exception>
#include <memory>
#include <utility>

namespace vorlix {

namespace {

using Session = AppServerSimulatorSession;

GenerateIconTool::Drawing iconDrawing()
{
    return {
        [](const std::string& symbol, const std::string& foreground, const std::string& background, int side,
            const std::filesystem::path& destination) {
            VorlixIconRenderer::writePNG(symbol, foreground, background, side, false, destination);
        },
        VorlixIconRenderer::randomBackground,
        std::string(VorlixIconRenderer::defaultForeground),
    };
}

using Services = AgentToolCatalog::Services;

Task<ASCAuthSetup::ASCAuthResult> askASCAuth(QPointer<AgentToolCatalog> catalog, Services services, AgentProject::ID projectID, std::stop_token stop)
{
    if (!catalog)
        throw Session::BuildError::unavailable();
    co_return co_await services.ascAuth.setUp(std::move(projectID), stop);
}

// The agent's own build: whatever its outcome, the turn it belongs to ends without another
// run, since the agent has just seen the result.
Task<std::vector<Diagnostic>> buildForAgentTool(QPointer<AgentToolCatalog> catalog, Services services, AgentProject::ID projectID, std::stop_token stop)
{
    if (!catalog)
        throw Session::BuildError::unavailable();
    std::vector<Diagnostic> diagnostics;
    std::exception_ptr failure;
    try {
        diagnostics = co_await services.builds.buildForAgent(projectID, stop);
    } catch (...) {
        failure = std::current_exception();
    }
    if (catalog) {
        if (const auto projectSession = services.sessions.session(projectID))
            projectSession->shouldAutoRunAfterTurn = false;
    }
    if (failure)
        std::rethrow_exception(failure);
    co_return diagnostics;
}

// The last Mac build's lines when there are any, else the preview build's.
Task<std::vector<std::string>> buildLogEntries(std::weak_ptr<Session> weakSession, std::stop_token stop)
{
    checkCancellation(stop);
    const auto session = weakSession.lock();
    if (!session)
        throw Session::BuildError::unavailable();
    if (std::vector<std::string> macLines = session->lastMacBuildLogEntries; !macLines.empty())
        co_return macLines;
    if (const auto controller = session->previewController)
        co_return controller->buildLogLines();
    co_return std::vector<std::string> {};
}

} // namespace

AgentToolCatalog::AgentToolCatalog(Services services)
    : m_services(services)
{
}

VorlixMCPToolRegistry AgentToolCatalog::appToolDefinitions(const std::string& projectIDText)
{
    const AgentProject::ID projectID(projectIDText);
    std::filesystem::path projectFolder;
    try {
        projectFolder = m_services.folders.projectDirectoryURL(projectID);
    } catch (const FileSystemError&) {
        // The icon tool writes only inside the project's folder; an identifier that names none
        // gets no tools at all.
        m_services.logger.error("No project directory for {}", projectIDText);
        return {};
    }

    VorlixMCPToolRegistry registry;
    const QPointer<AgentToolCatalog> self(this);
    const Services services = m_services;
    registry.tools.push_back(std::make_shared<GenerateIconTool>(std::move(projectFolder), iconDrawing()));
    registry.tools.push_back(
        std::make_shared<GetASCAuthTool>([self, services, projectID](std::stop_token stop) { return askASCAuth(self, services, projectID, std::move(stop)); }));

    const auto projectSession = m_services.sessions.session(projectID);
    if (!projectSession)
        return registry;
    const std::weak_ptr<Session> session = projectSession->simulatorSession;
    registry.tools.push_back(std::make_shared<BuildProjectTool>(
        [self, services, projectID](std::stop_token stop) { return buildForAgentTool(self, services, projectID, std::move(stop)); }));
    registry.tools.push_back(
        std::make_shared<GetBuildLogTool>([session](std::stop_token stop) { return buildLogEntries(session, std::move(stop)); }));
    return registry;
}

} // namespace vorlix
