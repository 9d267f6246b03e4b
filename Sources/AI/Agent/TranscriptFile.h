#pragma once

#include "Base/Files/UniqueFd.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace vorlix {

// Reading the files in which agents keep their conversations. The agent writes these folders,
// so a link is not followed, and a FIFO or a device named like a transcript is opened without
// waiting for a writer and then left alone. Larger files are not read: a whole one is held in
// memory, several times over while it is parsed.
namespace TranscriptFile {

inline constexpr std::size_t maximumSize = 256 * 1024 * 1024;

// The file opened for reading; invalid when it is not a regular file under the cap.
UniqueFd open(const std::filesystem::path& path);
// Exactly `length` bytes at `offset`, or nothing.
std::optional<std::string> readAt(int fd, std::uint64_t offset, std::size_t length);
// The whole file as text; nothing when it cannot be read, is not UTF-8, or is not a regular
// file under the cap. A character cut off at the end is a line still being written: allowed.
std::optional<std::string> readText(const std::filesystem::path& path);
// A conversation identifier names a file only when it is one path component; anything else
// (empty, "..", a path) could reach another file or match every file.
bool isFileName(const std::string& conversationID);

} // namespace TranscriptFile

} // namespace vorlix
