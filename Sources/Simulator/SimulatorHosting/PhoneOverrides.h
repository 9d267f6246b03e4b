#pragma once

#include <filesystem>
#include <set>
#include <string>

namespace vorlix {

// Edits of an iPhone or iPad simulator's home-screen layout ("IconState.plist" under the
// simulator's data folder), on disk. Each edit reads the whole file, changes it and writes it
// back whole, atomically, as a binary property list; it never talks to the simulator, whose
// caller shuts it down first or restarts its home screen afterwards. Failures are the file's or
// the property list's own errors, thrown unchanged; a failed edit leaves the old file.
struct PhoneOverrides {
    PhoneOverrides() = delete;

    // The layout file below a data folder.
    static std::filesystem::path iconStateFile(const std::filesystem::path& dataDirectory);

    // Takes every installed app off the layout, at any depth and under any key, and lists them
    // all as ignored. Without installed apps the file is neither read nor written.
    static void resetHomeScreenIconState(const std::filesystem::path& dataDirectory);
    // Takes the app off the ignored list; true when the file changed (and was written).
    static bool makeAppVisible(const std::string& bundleIdentifier, const std::filesystem::path& dataDirectory);
    // Puts one small widget at the top of the second page, replacing the same widget of the
    // same app wherever it was.
    static void addWidget(const std::string& bundleIdentifier, const std::string& containerBundleIdentifier,
        const std::string& widgetIdentifier, const std::filesystem::path& dataDirectory);

    // The bundle identifiers of the apps installed below "Containers/Bundle/Application";
    // bundles whose Info.plist cannot be used are left out. Never fails.
    static std::set<std::string> installedAppBundleIdentifiers(const std::filesystem::path& dataDirectory);
};

} // namespace vorlix
