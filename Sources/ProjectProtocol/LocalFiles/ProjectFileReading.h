#pragma once

#include "ProjectProtocol/Protocol/ProjectFilePath.h"
#include "ProjectProtocol/Subscriptions/ProjectIconSubscription.h"
#include "Base/Core/Data.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vorlix::project_files {

// The files read here are the agent's to write, at any size: each read takes at most a bound,
// and a file larger than its bound reads as one that cannot be read.
//
// A project file's text or bytes as a client watches them: one event each, far beyond any
// source file or asset an editor or a preview shows.
inline constexpr std::size_t maximumClientFileSize = std::size_t(32) << 20;
// An app icon image: no larger than a client collects of an icon.
inline constexpr std::size_t maximumIconSize = std::size_t(ProjectIconSubscription::maximumIconSize);
// "Project.json" and the asset catalog's colour: no more than the project generator reads of a
// description.
inline constexpr std::size_t maximumDescriptionSize = std::size_t(64) << 20;

// The whole file when it is a regular file (after links) of at most `maximumSize` bytes; none
// when it is anything else, larger (also when it grows past the bound while it is read), or
// cannot be read.
std::optional<Data> readRegularFile(const std::filesystem::path& file, std::size_t maximumSize);
// The file `path` names inside the project, read only when it stays inside once links are
// resolved, as readRegularFile reads it; none otherwise. Blocking: on a worker.
std::optional<Data> readBeneath(const std::filesystem::path& projectURL, const ProjectFilePath& path, std::size_t maximumSize);
// The bytes as text when they are valid UTF-8.
std::optional<std::string> utf8Text(const Data& bytes);

} // namespace vorlix::project_files
