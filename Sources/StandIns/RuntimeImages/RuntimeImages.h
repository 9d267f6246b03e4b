#pragma once

#include "Base/JSON/JSONCodec.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vorlix::standin {

// The simulator runtimes of a system tree and their disk-image records, shared by the
// installer, the stand-in xcodebuild that "downloads" runtimes and the framework's disk-image
// manager. The records are one property list beside the runtime bundles:
//
//     {"images": [{"identifier": UUID, "kind": 3, "state": 3, "deletable": true,
//                  "sizeBytes": 7500000000, "bundle": "iOS 18.2",
//                  "runtimeInfo": {"platformIdentifier": …, "versionString": …,
//                                  "buildVersionString": …, "supportedArchitectures": […]}}]}
//
// Every change is made under a lock of the tree, so a download and a deletion never lose each
// other's record.
namespace runtimeImages {

std::filesystem::path runtimesFolder(const std::filesystem::path& root);
std::filesystem::path recordsFile(const std::filesystem::path& root);
// Where the installer writes the index of the catalogue's runtimes, and the catalogue's
// runtimes themselves, which a download installs from.
std::filesystem::path indexFile(const std::filesystem::path& root);
std::filesystem::path catalogueFile(const std::filesystem::path& root);

// The records in file order: empty without a file, nothing when the file is not a property
// list of that shape.
std::optional<std::vector<JSON>> read(const std::filesystem::path& root);

// Writes the runtime's bundle from its catalogue entry and adds its record with a new
// identifier; answers the record.
JSON install(const std::filesystem::path& root, const JSON& catalogueRuntime);
// Removes the record and the bundle it names; false when no record has the identifier.
bool remove(const std::filesystem::path& root, const std::string& identifier);

// The downloadable-runtime index of a catalogue: every runtime it lists as a cryptex disk
// image, and its SDK mappings.
JSON downloadableIndex(const JSON& catalogue);

} // namespace runtimeImages

} // namespace vorlix::standin
