#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vorlix {

// A new project's application is "app.vorlix.new." and a suffix naming the project. A remixed
// copy gets its own suffix: every "PRODUCT_BUNDLE_IDENTIFIER" and
// "WKCompanionAppBundleIdentifier" text of the copy's "Project.json" that starts with the old
// identifier gets the new one instead, so a watch app's identifier and its reference to the
// companion move along. Answers the old suffix when it rewrote the file (atomically, in the
// description's pretty-printed sorted layout), none when there was nothing to do (no
// application with a scaffold identifier, or the suffix is already the new one). Throws the
// read, parse and write errors; the file is then as it was.
std::optional<std::string> rebaseScaffoldBundleID(const std::filesystem::path& projectFolder, const std::string& newSuffix);

} // namespace vorlix
