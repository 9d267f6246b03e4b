#pragma once

#include "Base/JSON/JSONRecord.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vorlix::standin {

// What a built app does when it runs, found in its sources by the stand-in build and kept in
// "Resources/StandInApp.json" of its bundle: the console lines it prints, in order, the texts
// its screen shows and the message of the first fatal error it reaches.
struct StandInAppContent {
    std::vector<std::string> consoleLines {};
    std::vector<std::string> screenTexts {};
    std::optional<std::string> fatalError {};

    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("consoleLines", &StandInAppContent::consoleLines, JSONField::Defaulted),
            jsonField("screenTexts", &StandInAppContent::screenTexts, JSONField::Defaulted),
            jsonField("fatalError", &StandInAppContent::fatalError),
        };
    }
    bool operator==(const StandInAppContent&) const = default;
};

// A built app bundle, as the stand-in build makes it: "<folder>/<name>.app" with an Info.plist
// (CFBundleIdentifier, CFBundleExecutable, CFBundleName, CFBundlePackageType and any further
// keys), the host program under the executable's name and the content above; in the iOS layout
// all at the top, in the Mac layout under "Contents" (the program in "Contents/MacOS").
struct AppBundleDescription {
    enum class Layout { iOS, macOS };
    // Xcode writes binary Info.plist files; hand-made test bundles are easier to read as XML.
    enum class InfoPlistFormat { xml, binary };

    std::string name;
    std::string bundleIdentifier;
    std::string executableName;
    StandInAppContent content {};
    // Further Info.plist keys; the four above win.
    JSON infoPlist = JSON::object();
    Layout layout = Layout::iOS;
    InfoPlistFormat infoPlistFormat = InfoPlistFormat::xml;
};

// Replaces a bundle of that name. Throws on a name that is not one file name, or when the
// files cannot be written.
std::filesystem::path writeAppBundle(
    const std::filesystem::path& folder, const AppBundleDescription& description, const std::filesystem::path& hostProgram);

// The host's entry: `vorlix-standin-app` copied into a bundle under its executable's name.
// Reads the bundle it was started from, prints its console lines (buffered, as an app's
// standard output is, unless NSUnbufferedIO is "YES"), then either dies of its fatal error
// ("Fatal error: …" on standard error, then SIGTRAP, as a Swift trap ends) or runs until it
// is terminated.
int runStandInApp(int argc, char** argv);

} // namespace vorlix::standin
