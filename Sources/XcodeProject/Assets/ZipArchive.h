#pragma once

#include "Base/Core/Data.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace vorlix {

// A folder packed as a zip archive in memory, the folder itself as its top entry
// ("AppIcon.icon/", "AppIcon.icon/icon.json", …). Links inside are stored as links, never
// followed; a `folder` that is itself a link, or not a folder, gives none, as does any item
// that cannot be read.
std::optional<Data> zipArchiveData(const std::filesystem::path& folder);

// The same in either archive form, with the folder inside `parentEntry` when one is given
// (an app package's "Payload/X.app/…"); a xar archive is the form of an installer package.
enum class PackageFormat { zip, xar };
std::optional<Data> packageData(const std::filesystem::path& folder, PackageFormat format, const std::string& parentEntry = {});

// Whether every entry of the zip archive `bytes` can be read and their data, decompressed,
// comes to at most `limit` bytes. The data itself is counted, not what the headers claim, so
// an archive cannot understate what it unpacks to; reading stops at the first byte over.
bool zipUnpacksWithin(const Data& bytes, std::uint64_t limit);

} // namespace vorlix
