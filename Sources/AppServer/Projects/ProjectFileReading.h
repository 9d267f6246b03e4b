#pragma once

#include "AppServer/Protocol/ProjectFilePath.h"
#include "Base/Core/Data.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vorlix::project_files {

// The whole file; none when it is not a regular file (after links) or cannot be read.
std::optional<Data> readRegularFile(const std::filesystem::path& file);
// The file `path` names inside the project, read only when it stays inside once links are
// resolved; none otherwise, and none for a folder or a file that cannot be read. Blocking: on a
// worker.
std::optional<Data> readBeneath(const std::filesystem::path& projectURL, const ProjectFilePath& path);
// The bytes as text when they are valid UTF-8.
std::optional<std::string> utf8Text(const Data& bytes);

} // namespace vorlix::project_files
