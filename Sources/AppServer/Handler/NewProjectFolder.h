#pragma once

#include "AppServer/Server/AppServer.h"

#include <filesystem>

namespace vorlix::handler {

// The folder a new project (created or imported) is to be made in. Refused, before anything is
// touched: an identifier that is not one path component, one the registry holds, and one whose
// folder has anything in it (hidden entries too), since making the project there would replace
// another project's files and drop its conversations from the registry.
std::filesystem::path newProjectFolder(const AppServer& server, const AgentProject::ID& projectID);

// The new project's record, dated as the service made it, stored, saved and sent to every
// project-list subscriber.
void registerNewProject(AppServer& server, const AgentProject::ID& projectID, AppServerProjectRecord record, const AgentProject& created);

} // namespace vorlix::handler
