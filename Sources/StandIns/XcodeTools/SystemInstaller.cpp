#include "StandIns/XcodeTools/SystemInstaller.h"

#include "Base/Core/Crypto.h"
#include "Base/Core/Error.h"
#include "Base/Core/UUID.h"
#include "Base/Files/AtomicFile.h"
#include "Base/JSON/JSONCodec.h"
#include "StandIns/DeviceSetStore/DeviceSetStore.h"
#include "StandIns/RuntimeImages/RuntimeImages.h"
#include "StandIns/XcodeTools/BezelPDF.h"
#include "StandIns/XcodeTools/PropertyListWriter.h"
#include "StandIns/XcodeTools/XcodebuildFirstLaunch.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

namespace vorlix {

namespace {

namespace fs = std::filesystem;

void writePropertyList(const fs::path& file, const JSON& value)
{
    fs::create_directories(file.parent_path());
    AtomicFile::write(file, propertyListXML(value));
}

void link(const fs::path& at, const fs::path& target)
{
    fs::create_directories(at.parent_path());
    std::error_code ignored;
    fs::remove(at, ignored);
    fs::create_symlink(target, at);
}

// A framework bundle: its Info.plist names an executable holding the one-line manifest the
// runtime's bundle loader accepts for a built-in module.
void writeFramework(const fs::path& bundle, const std::string& module)
{
    writePropertyList(bundle / "Resources" / "Info.plist",
        JSON { { "CFBundleExecutable", module }, { "CFBundleIdentifier", "com.apple." + module }, { "CFBundlePackageType", "FMWK" } });
    AtomicFile::write(bundle / module, "vorlix-standin-framework " + module + " 1\n");
}

void writeDeviceType(const fs::path& types, const JSON& type)
{
    const std::string name = type.at("name").get<std::string>();
    const fs::path contents = types / (name + ".simdevicetype") / "Contents";
    writePropertyList(contents / "Info.plist", JSON { { "CFBundleIdentifier", type.at("identifier") }, { "CFBundleName", name } });
    const JSON& screen = type.at("screen");
    // The profile keeps its features as a dictionary of flags; the catalogue lists the ones set.
    JSON features = JSON::object();
    for (const JSON& feature : type.value("supportedFeatures", JSON::array()))
        features[feature.get<std::string>()] = true;
    writePropertyList(contents / "Resources" / "profile.plist",
        JSON { { "mainScreenWidth", screen.at("width") }, { "mainScreenHeight", screen.at("height") },
            { "mainScreenScale", screen.at("scale") }, { "supportedFeatures", std::move(features) } });
    writePropertyList(
        contents / "Resources" / "capabilities.plist", JSON { { "capabilities", type.value("capabilities", JSON::object()) } });
    // The bezel's file name is a UUID, as on the platform; made from the type's identifier so a
    // reinstall keeps it.
    const Data digest = sha256(type.at("identifier").get<std::string>());
    UUID::Bytes bytes {};
    std::copy_n(digest.begin(), bytes.size(), bytes.begin());
    const double scale = screen.at("scale").get<double>();
    AtomicFile::write(contents / "Resources" / (UUID(bytes).uuidString() + ".pdf"),
        bezelPDF(screen.at("width").get<double>() / scale, screen.at("height").get<double>() / scale));
}

JSON readCatalogue(const fs::path& catalogueFile)
{
    std::ifstream in(catalogueFile, std::ios::binary);
    if (!in)
        throw GenericError("cannot read the catalogue " + catalogueFile.string());
    return JSON::parse(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
}

// "18.2" as numbers, for ordering versions.
std::vector<int> versionNumbers(const std::string& version)
{
    std::vector<int> numbers;
    std::istringstream parts(version);
    for (std::string part; std::getline(parts, part, '.');)
        numbers.push_back(std::atoi(part.c_str()));
    return numbers;
}

} // namespace

bool installDefaultDevices(const fs::path& catalogueFile, const fs::path& set)
{
    if (fs::exists(set))
        return false;
    const JSON catalogue = readCatalogue(catalogueFile);
    std::map<std::string, std::string> typeNames;
    for (const JSON& type : catalogue.value("deviceTypes", JSON::array()))
        typeNames[type.at("identifier").get<std::string>()] = type.at("name").get<std::string>();
    // Kept by address: the catalogue's own array, not a copy of it.
    static const JSON none = JSON::array();
    const JSON& runtimes = catalogue.contains("runtimes") ? catalogue.at("runtimes") : none;
    std::map<std::string, const JSON*> newest;
    for (const JSON& runtime : runtimes) {
        if (!runtime.value("installed", true))
            continue;
        const JSON*& kept = newest[runtime.at("platformIdentifier").get<std::string>()];
        if (!kept || versionNumbers(kept->at("versionString").get<std::string>()) < versionNumbers(runtime.at("versionString").get<std::string>()))
            kept = &runtime;
    }
    fs::create_directories(set);
    const standin::DeviceSetStore store(set);
    for (const auto& [platform, runtime] : newest)
        for (const JSON& type : runtime->value("supportedDeviceTypes", JSON::array())) {
            const std::string identifier = type.get<std::string>();
            if (const auto name = typeNames.find(identifier); name != typeNames.end())
                store.createDevice(name->second, identifier, runtime->at("identifier").get<std::string>());
        }
    return true;
}

void installSystem(const fs::path& root, const fs::path& catalogueFile, const fs::path& tool)
{
    const JSON catalogue = readCatalogue(catalogueFile);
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
    // A freshly installed tree is a machine whose Xcode has been launched once.
    standin::markFirstLaunchDone(root, developer);

    for (const JSON& sdk : catalogue.at("sdks")) {
        const std::string platform = sdk.at("platform").get<std::string>();
        const fs::path sdkFolder = developer / "Platforms" / (platform + ".platform") / "Developer" / "SDKs" / (platform + ".sdk");
        writePropertyList(sdkFolder / "System" / "Library" / "CoreServices" / "SystemVersion.plist",
            JSON { { "ProductName", platform }, { "ProductVersion", sdk.at("version") }, { "ProductBuildVersion", sdk.at("build") } });
    }

    const fs::path deviceTypes
        = developer / "Platforms" / "iPhoneOS.platform" / "Library" / "Developer" / "CoreSimulator" / "Profiles" / "DeviceTypes";
    for (const JSON& type : catalogue.value("deviceTypes", JSON::array()))
        writeDeviceType(deviceTypes, type);
    // A runtime the catalogue marks as not installed is only offered for download.
    for (const JSON& runtime : catalogue.value("runtimes", JSON::array()))
        if (runtime.value("installed", true))
            standin::runtimeImages::install(root, runtime);
    writePropertyList(standin::runtimeImages::indexFile(root), standin::runtimeImages::downloadableIndex(catalogue));
    writePropertyList(standin::runtimeImages::catalogueFile(root), JSON { { "runtimes", catalogue.value("runtimes", JSON::array()) } });

    const fs::path coreSimulator = root / "Library" / "Developer" / "PrivateFrameworks" / "CoreSimulator.framework";
    writeFramework(coreSimulator, "CoreSimulator");
    writeFramework(coreSimulator / "Versions" / "A" / "Frameworks" / "SimPasteboardPlus.framework", "SimPasteboardPlus");
    writeFramework(root / "System" / "Library" / "PrivateFrameworks" / "AccessibilityPlatformTranslation.framework",
        "AccessibilityPlatformTranslation");
    writeFramework(developer / "Library" / "PrivateFrameworks" / "SimulatorKit.framework", "SimulatorKit");

    link(root / "var" / "db" / "xcode_select_link", developer);
    // As on the platform, where /usr/bin/xcodebuild is a shim for the selected Xcode's.
    for (const char* name : { "xcode-select", "xcrun", "xcodebuild", "ditto", "open" })
        link(root / "usr" / "bin" / name, tool);
    link(root / "usr" / "libexec" / "PlistBuddy", tool);
}

} // namespace vorlix
