#pragma once

#include "AppServer/Repository/AgentProjectGitRepository.h"
#include "AppServer/Server/AppServer.h"
#include "AppServer/Sync/ProjectSync.h"

#include <QPointer>

#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>

namespace vorlix::open_support {

// Whether the folder holds an entry whose name does not begin with a dot; false for a folder
// that cannot be listed (a missing one among them).
bool hasVisibleEntries(const std::filesystem::path& folder);

// The project folder's repository as the service's remote sees it: the session's header bound
// to the service's origin, and a push that refreshes the project list.
AgentProjectGitRepository serviceRepository(AppServer& server, const AgentProject::ID& projectID, const std::filesystem::path& folder);

// A clone renamed into place is a new folder: a session watching the old one watches it again
// and rescans it, so its subscribers see the cloned files.
void folderReplaced(AppServer& server, const AgentProject::ID& projectID);

// Clones the service's remote into the project's empty folder, saying so in the log; a fresh
// clone is a remix's first checkout, so the sync is told (its bundle identifier is rewritten).
// The sync is the server's, reached only while it lives. Answers the failure, described, for the
// caller to log in its own words; nothing on success.
Task<std::optional<std::string>> cloneServiceRemote(QPointer<AppServer> server, ProjectSync* sync, AgentProject::ID projectID,
    AgentProjectGitRepository repository, std::string remoteURL, std::filesystem::path folder, Logger logger, std::stop_token stop = {});

} // namespace vorlix::open_support
