#pragma once

#include "Base/Async/Task.h"
#include "Base/JSON/CodingPath.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>

namespace vorlix {

// The two facts the server takes from a project's "Project.json", read loosely (no schema):
// the app's display name, which names the project, and the application's source folder, whose
// asset catalog holds the accent colour. Nothing here fails: a missing or malformed file gives
// no name and the default source folder.
namespace project_description {

inline constexpr std::string_view fileName = "Project.json";
inline constexpr std::string_view defaultSourceFolder = "App";
inline constexpr std::string_view accentColorFile = "Assets.xcassets/AccentColor.colorset/Contents.json";

// The first target, in the file's order, whose "type" is "application": its name and object.
std::optional<std::pair<std::string, const JSON*>> applicationTarget(const JSON& targets);
// The longest name taken from the file, in characters and in bytes.
inline constexpr std::size_t appNameLength = 200;
inline constexpr std::size_t appNameBytes = 1024;

// CFBundleDisplayName, else CFBundleName, else the application target's name, the first of them
// that shows anything once made one line of plain text bounded by the two lengths above
// (visibleLine); none without an application target or when none of them shows anything.
std::optional<std::string> appDisplayName(const JSON& projectDescription);
// The first "sources" entry of the application target when it is a string, else "App".
std::string applicationSourceFolder(const JSON& projectDescription);

// The file's top-level object; none when it cannot be read, is not JSON or not an object.
std::optional<JSON> read(const std::filesystem::path& projectDescriptionURL);

// The same, read on a worker.
Task<std::optional<std::string>> appDisplayName(std::filesystem::path projectDescriptionURL, std::stop_token stop = {});
// The accent colour of the application's asset catalog ("blue", "#007AFF"), read on a worker;
// none when there is none. A source folder that would lead out of the project is not read.
Task<std::optional<std::string>> accentColorText(std::filesystem::path projectURL, std::stop_token stop = {});

} // namespace project_description

} // namespace vorlix
