#pragma once

#include <filesystem>
#include <string_view>

namespace vorlix {

// The fixed, machine-wide paths that the system expects from its host ("/Library/Developer/…",
// "/usr/libexec/PlistBuddy", "/Applications/Xcode.app/…") live here under one root, so the
// stand-ins that provide them and the tests that fake them can move the whole tree.
//
// The root is $VORLIX_SYSTEM_ROOT when that is an absolute path, else "vorlix/system" in the
// user's data folder. It is read on every call.
class SystemPaths {
public:
    static std::filesystem::path root();

    // The place of a fixed absolute path under the root: "/Library/Developer" becomes
    // "<root>/Library/Developer". The argument is a constant of the program; a relative path
    // or one with ".." is a programming error and throws std::invalid_argument.
    static std::filesystem::path path(std::string_view absolutePath);
};

} // namespace vorlix
