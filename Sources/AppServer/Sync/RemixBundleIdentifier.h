#pragma once

#include "Client/Records/AgentProject.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vorlix {

// A remix starts as a copy of another project, description file included, so its app still
// carries the bundle identifiers the scaffold made from the other project's identifier.
namespace remix_bundle_identifier {

// What a scaffold's application identifier begins with; the project identifier follows.
inline constexpr std::string_view scaffoldPrefix = "app.vorlix.new.";

// Rebases every scaffold identifier of "Project.json" in the folder onto `projectID`, keeping
// what follows the old identifier (".widget", ".watchkitapp"), and writes the file back
// atomically. Returns the old identifier; none when the application's identifier is not a
// scaffold one (another prefix, an empty or dotted rest) or is already the project's. A file
// that cannot be read, parsed or written is thrown.
std::optional<std::string> rebase(const std::filesystem::path& projectURL, const AgentProject::ID& projectID);

} // namespace remix_bundle_identifier

} // namespace vorlix
