#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vorlix::standin {

// Where the tree keeps what a person did on an Xcode's first launch: the version whose licence
// was agreed to ("IDEXcodeVersionForAgreedToGMLicense" in Xcode's system preferences), and the
// build whose required components were installed (the system resources' receipt).
std::filesystem::path xcodeLicensePreferencesFile();
std::filesystem::path firstLaunchReceiptFile();

// Records both for the Xcode at `developer`, as a ready machine has them.
void markFirstLaunchDone(const std::filesystem::path& root, const std::filesystem::path& developer);

// `xcodebuild -checkFirstLaunchStatus`: 0 without a word when the active Xcode's licence is
// agreed to and its components are installed; otherwise status 69 and xcodebuild's complaint on
// standard error (the licence first). `xcodebuild -license accept` and `xcodebuild
// -runFirstLaunch` do what the complaints ask; the second needs the licence agreed to.
int xcodebuildFirstLaunch(const std::vector<std::string>& arguments, const std::filesystem::path& developer);
bool isFirstLaunchCommand(const std::vector<std::string>& arguments);

} // namespace vorlix::standin
