#pragma once

#include "Base/Core/Data.h"
#include "Base/JSON/JSONCodec.h"

#include <cstddef>
#include <filesystem>
#include <optional>

namespace vorlix {

// The bytes of a regular file (after links) of at most `maxBytes`; none when it is missing, not
// a regular file, larger, or cannot be read. For files other programs write, so a huge or
// endless one (a FIFO, /dev/zero behind a link) is never read whole.
std::optional<Data> readBoundedFile(const std::filesystem::path& file, std::size_t maxBytes);

// A property-list file read with that bound; none when it cannot be read or is malformed.
constexpr std::size_t propertyListSizeLimit = 4 * 1024 * 1024;
std::optional<JSON> readPropertyListFile(const std::filesystem::path& file, std::size_t maxBytes = propertyListSizeLimit);

} // namespace vorlix
