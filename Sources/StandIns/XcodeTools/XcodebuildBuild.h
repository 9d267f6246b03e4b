#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace vorlix::standin {

// `xcodebuild [-project P | -workspace W] -scheme S [-configuration C] [-destination D]
// [-derivedDataPath F] [KEY=VALUE…] [build]`: reads the project and the scheme, checks the
// syntax of the scheme's application target's Swift sources (only those changed since the last
// build of the same derived data), prints the log in xcodebuild's form and, when no error was
// found, writes CONFIGURATION_BUILD_DIR/<PRODUCT_NAME>.app around the stand-in app host. 0 when
// it built, 65 when a source failed, another status and a line on standard error when the
// command cannot be carried out at all (no such project or scheme, a malformed argument list).
// While it builds it holds a lock on its derived data: a second build of the same folder fails
// at once with the build database's error and 65, as the real build system does.
int xcodebuildBuild(const std::vector<std::string>& arguments, const std::filesystem::path& developerDirectory);

// How long a build pauses while it holds its derived data (the fault plan's), zero by default.
void setWorkPause(std::chrono::milliseconds pause);

} // namespace vorlix::standin
