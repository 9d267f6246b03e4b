#pragma once

#include "Base/Core/Data.h"

#include <filesystem>
#include <optional>

namespace vorlix {

// A folder packed as a zip archive in memory, the folder itself as its top entry
// ("AppIcon.icon/", "AppIcon.icon/icon.json", …). Links inside are stored as links, never
// followed; a `folder` that is itself a link, or not a folder, gives none, as does any item
// that cannot be read.
std::optional<Data> zipArchiveData(const std::filesystem::path& folder);

} // namespace vorlix
