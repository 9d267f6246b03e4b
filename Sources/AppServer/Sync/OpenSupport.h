#pragma once

#include "AppServer/Repository/AgentProjectGitRepository.h"
#include "AppServer/Sync/ProjectOpening.h"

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
// to the service's origin, and a push that refreshes the project list while the opening lives.
AgentProjectGitRepository serviceRepository(ProjectOpening& opening, const AgentProject::ID& projectID, const std::filesystem::path& folder);

// Clones the service's remote into the project's empty folder, saying so in the log; a fresh
// clone is a new folder, watched again and rescanned, and a remix's first checkout, so the
// opening is told (its bundle identifier is rewritten). Both only while the opening lives. Answers the
// failure, described, for the caller to log in its own words; nothing on success.
Task<std::optional<std::string>> cloneServiceRemote(QPointer<ProjectOpening> opening, AgentProject::ID projectID,
    AgentProjectGitRepository repository, std::string remoteURL, std::filesystem::path folder, Logger logger, std::stop_token stop = {});

} // namespace vorlix::open_support
