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

// The simulators a Mac's Xcode has made by the time it has been launched once, in Xcode's own
// device set `set` (what simctl uses without --set): one device of each device type that the
// newest installed runtime of each platform supports, named as the type. Only a set that does
// not exist yet is made: the devices of a set in use, or their absence, are the user's. Answers
// whether it made the set.
bool installDefaultDevices(const std::filesystem::path& catalogue, const std::filesystem::path& set);

} // namespace vorlix
