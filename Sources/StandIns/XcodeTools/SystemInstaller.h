#pragma once

#include <filesystem>

namespace vorlix {

// Writes the Xcode part of the stand-in system tree under `root` from a catalogue JSON:
// Xcode.app with its Info.plist and version.plist, one SDK per catalogue entry with its
// SystemVersion.plist, the device types and runtimes with their profiles, the private simulator
// frameworks as bundles holding their modules' manifests, the selected developer folder link, the licence agreed to and the
// first launch done for that Xcode, and every tool name as a link to
// `tool` (this program). Existing links are replaced; throws on a file-system failure.
void installSystem(const std::filesystem::path& root, const std::filesystem::path& catalogue, const std::filesystem::path& tool);

} // namespace vorlix
