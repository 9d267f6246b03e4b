#include "StandIns/XcodeTools/SystemInstaller.h"

#include "Base/Core/Error.h"
#include "Base/Files/AtomicFile.h"
#include "Base/JSON/JSONCodec.h"
#include "StandIns/XcodeTools/PropertyListWriter.h"

#include <fstream>
#include <iterator>

namespace vorlix {

namespace {

namespace fs = std::filesystem;

void writePropertyList(const fs::path& file, const JSON& value)
{
    fs::create_directories(file.parent_path());
    AtomicFile::write(file, xmlPropertyList(value));
}

void link(const fs::path& at, const fs::path& target)
{
    fs::create_directories(at.parent_path());
    std::error_code ignored;
    fs::remove(at, ignored);
    fs::create_symlink(target, at);
}

} // namespace

void installSystem(const fs::path& root, const fs::path& catalogueFile, const fs::path& tool)
{
    std::ifstream in(catalogueFile, std::ios::binary);
    if (!in)
        throw GenericError("cannot read the catalogue " + catalogueFile.string());
    const JSON catalogue = JSON::parse(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
    const JSON& xcode = catalogue.at("xcode");

    const fs::path application = root / "Applications" / "Xcode.app";
    const fs::path developer = application / "Contents" / "Developer";
    writePropertyList(application / "Contents" / "Info.plist",
        JSON { { "CFBundleIdentifier", "com.apple.dt.Xcode" }, { "CFBundleName", "Xcode" },
            { "CFBundleShortVersionString", xcode.at("shortVersion") }, { "CFBundleVersion", xcode.at("build") } });
    writePropertyList(application / "Contents" / "version.plist",
        JSON { { "CFBundleShortVersionString", xcode.at("shortVersion") }, { "ProductBuildVersion", xcode.at("build") } });
    for (const char* name : { "xcodebuild", "simctl", "devicectl", "actool" })
        link(developer / "usr" / "bin" / name, tool);

    for (const JSON& sdk : catalogue.at("sdks")) {
        const std::string platform = sdk.at("platform").get<std::string>();
        const fs::path sdkFolder = developer / "Platforms" / (platform + ".platform") / "Developer" / "SDKs" / (platform + ".sdk");
        writePropertyList(sdkFolder / "System" / "Library" / "CoreServices" / "SystemVersion.plist",
            JSON { { "ProductName", platform }, { "ProductVersion", sdk.at("version") }, { "ProductBuildVersion", sdk.at("build") } });
    }

    link(root / "var" / "db" / "xcode_select_link", developer);
    // As on the platform, where /usr/bin/xcodebuild is a shim for the selected Xcode's.
    for (const char* name : { "xcode-select", "xcrun", "xcodebuild", "ditto", "open" })
        link(root / "usr" / "bin" / name, tool);
    link(root / "usr" / "libexec" / "PlistBuddy", tool);
}

} // namespace vorlix
