/*
 * Answers the licence and first-launch commands from two small property lists: one records the
 * version whose licence was accepted, the other the build whose components were installed. Both
 * are compared with the version.plist of the active Xcode, so a record left by a different version
 * or build does not count. The licence comes first: neither the installation nor the status check
 * gets past it until it is accepted. A caller can also write both records in advance for a given
 * root.
 */
#include "StandIns/XcodeTools/XcodebuildFirstLaunch.h"

#include "Base/Files/AtomicFile.h"
#include "Base/Files/SystemPaths.h"
#include "Foundation/PropertyList/PropertyListFile.h"
#include "StandIns/XcodeTools/PropertyListWriter.h"

#include <cstdio>
#include <optional>

namespace vorlix::standin {

namespace {

namespace fs = std::filesystem;

constexpr int unavailableStatus = 69;
constexpr int usageStatus = 64;
constexpr const char* licenseKey = "IDEXcodeVersionForAgreedToGMLicense";
constexpr const char* receiptKey = "PackageVersion";

constexpr const char* licenseComplaint
    = "You have not agreed to the Xcode license agreements. Please run 'sudo xcodebuild -license' from within a Terminal window "
      "to review and agree to the Xcode and Apple SDKs license.";
constexpr const char* componentsComplaint
    = "Xcode requires additional components to be installed. Run 'xcodebuild -runFirstLaunch' to install them.";

int fail(const std::string& text, int status)
{
    const std::string line = text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    return status;
}

// A file without a dictionary, a missing key and a value that is not a string all give the same
// empty result, so callers treat them alike as "not recorded".
std::optional<std::string> stringIn(const fs::path& file, const char* key)
{
    const auto contents = readPropertyListFile(file);
    if (!contents || !contents->is_object())
        return std::nullopt;
    const auto found = contents->find(key);
    if (found == contents->end() || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

struct XcodeVersion {
    std::string shortVersion;
    std::string build;
};

// The file lies beside the developer directory: for Xcode.app/Contents/Developer it is
// Xcode.app/Contents/version.plist. Both values must be there, otherwise the directory does not
// count as an Xcode.
std::optional<XcodeVersion> versionOf(const fs::path& developer)
{
    const fs::path file = developer.parent_path() / "version.plist";
    auto shortVersion = stringIn(file, "CFBundleShortVersionString");
    auto build = stringIn(file, "ProductBuildVersion");
    if (!shortVersion || !build)
        return std::nullopt;
    return XcodeVersion { std::move(*shortVersion), std::move(*build) };
}

// The file is written whole, with this key as its only content. The folders are created first,
// since a fresh tree may lack them.
void write(const fs::path& file, const char* key, const std::string& value)
{
    fs::create_directories(file.parent_path());
    AtomicFile::write(file, propertyListXML(JSON { { key, value } }));
}

// An absent record is an empty optional, which never equals a string, so it reads as not agreed.
// The match is exact: a licence accepted for 16.0 does not cover 16.1.
bool licenseAgreed(const XcodeVersion& version)
{
    return stringIn(xcodeLicensePreferencesFile(), licenseKey) == version.shortVersion;
}

// Compares the build, not the short version, so two builds of one version each need their own
// installation.
bool componentsInstalled(const XcodeVersion& version)
{
    return stringIn(firstLaunchReceiptFile(), receiptKey) == version.build;
}

} // namespace

fs::path xcodeLicensePreferencesFile()
{
    return SystemPaths::path("/Library/Preferences/com.apple.dt.Xcode.plist");
}

fs::path firstLaunchReceiptFile()
{
    return SystemPaths::path("/Library/Apple/System/Library/Receipts/com.apple.pkg.XcodeSystemResources.plist");
}

// Works on the root it is given rather than the one SystemPaths holds. Without a readable Xcode
// version it writes nothing and reports nothing.
void markFirstLaunchDone(const fs::path& root, const fs::path& developer)
{
    const auto version = versionOf(developer);
    if (!version)
        return;
    // These two paths must stay in step with xcodeLicensePreferencesFile and
    // firstLaunchReceiptFile, or the checks would look elsewhere.
    write(root / "Library" / "Preferences" / "com.apple.dt.Xcode.plist", licenseKey, version->shortVersion);
    write(root / "Library" / "Apple" / "System" / "Library" / "Receipts" / "com.apple.pkg.XcodeSystemResources.plist", receiptKey,
        version->build);
}

// The first two count only when they stand alone. "-license" is accepted with anything after it,
// so that a wrong form reaches xcodebuildFirstLaunch and gets its usage error.
bool isFirstLaunchCommand(const std::vector<std::string>& arguments)
{
    return arguments == std::vector<std::string> { "-checkFirstLaunchStatus" }
    || arguments == std::vector<std::string> { "-runFirstLaunch" } || (!arguments.empty() && arguments[0] == "-license");
}

// Expects arguments that isFirstLaunchCommand accepted: the first is read without a check for an
// empty list, and whatever is not "-license" or "-runFirstLaunch" is handled as the status check.
int xcodebuildFirstLaunch(const std::vector<std::string>& arguments, const fs::path& developer)
{
    const auto version = versionOf(developer);
    if (!version)
        return fail("xcode-select: error: tool 'xcodebuild' requires Xcode, but active developer directory '" + developer.string()
                + "' is a command line tools instance",
            1);
    // Handled ahead of the licence test, which would otherwise refuse the very command that
    // satisfies it.
    if (arguments[0] == "-license") {
        if (arguments.size() != 2 || arguments[1] != "accept")
            return fail("xcodebuild: error: use -license accept", usageStatus);
        write(xcodeLicensePreferencesFile(), licenseKey, version->shortVersion);
        return 0;
    }
    if (!licenseAgreed(*version))
        return fail(licenseComplaint, unavailableStatus);
    if (arguments[0] == "-runFirstLaunch") {
        write(firstLaunchReceiptFile(), receiptKey, version->build);
        return 0;
    }
    if (!componentsInstalled(*version))
        return fail(componentsComplaint, unavailableStatus);
    return 0;
}

} // namespace vorlix::standin
