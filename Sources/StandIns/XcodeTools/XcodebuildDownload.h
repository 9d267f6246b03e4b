#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorlix::standin {

// The pace of a "download": this many bytes a second, from the fault plan; at once without.
void setDownloadRate(std::optional<std::int64_t> bytesPerSecond);

// `xcodebuild -downloadPlatform NAME [-buildVersion B] [-architectureVariant arm64|universal]`:
// installs the catalogue's runtime of that platform (and build, else the newest) into the tree,
// where the framework then lists it, printing xcodebuild's progress lines on the way. A
// platform or build the catalogue does not have fails with status 1.
int xcodebuildDownloadPlatform(const std::vector<std::string>& arguments);

} // namespace vorlix::standin
