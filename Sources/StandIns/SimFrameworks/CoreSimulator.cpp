#include "Base/Files/SystemPaths.h"
#include "Foundation/PropertyList/PropertyListFile.h"
#include "Platform/ObjectRuntime/ObjectRuntime.h"
#include "StandIns/SimFrameworks/StandInFrameworks.h"

#include <algorithm>

namespace vorlix::standin {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view module = "CoreSimulator";
constexpr std::string_view errorDomain = "com.apple.CoreSimulator.SimError";

JSON plistOrEmpty(const fs::path& file)
{
    auto value = readPropertyListFile(file);
    return value && value->is_object() ? std::move(*value) : JSON::object();
}

// The bundles of one kind in a folder, by name, as the framework lists them.
std::vector<fs::path> bundlesIn(const fs::path& folder, std::string_view extension)
{
    std::vector<fs::path> found;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (it->path().extension() == extension && it->is_directory(error))
            found.push_back(it->path());
    std::ranges::sort(found);
    return found;
}

void setIfPresent(RtValue::Dictionary& properties, const std::string& key, const JSON& from, const std::string& field)
{
    if (auto it = from.find(field); it != from.end())
        properties[key] = rtValueFromJSON(*it);
}

RtObject deviceType(const fs::path& bundle)
{
    const JSON info = plistOrEmpty(bundle / "Contents" / "Info.plist");
    const JSON profile = plistOrEmpty(bundle / "Contents" / "Resources" / "profile.plist");
    RtValue::Dictionary properties { { "bundlePath", bundle.string() } };
    setIfPresent(properties, "identifier", info, "CFBundleIdentifier");
    setIfPresent(properties, "name", info, "CFBundleName");
    setIfPresent(properties, "mainScreenScale", profile, "mainScreenScale");
    return ObjectRuntime::makeInstance(ObjectRuntime::classNamed("SimDeviceType"), std::move(properties));
}

RtObject runtime(const fs::path& bundle)
{
    const JSON info = plistOrEmpty(bundle / "Contents" / "Info.plist");
    const JSON profile = plistOrEmpty(bundle / "Contents" / "Resources" / "profile.plist");
    RtValue::Dictionary properties { { "bundlePath", bundle.string() }, { "available", true } };
    setIfPresent(properties, "identifier", info, "CFBundleIdentifier");
    setIfPresent(properties, "name", info, "CFBundleName");
    setIfPresent(properties, "versionString", profile, "versionString");
    setIfPresent(properties, "platformIdentifier", profile, "platformIdentifier");
    setIfPresent(properties, "supportedDeviceTypes", profile, "supportedDeviceTypes");
    // A runtime whose disk image is missing or damaged is listed as unavailable.
    setIfPresent(properties, "available", profile, "available");
    return ObjectRuntime::makeInstance(ObjectRuntime::classNamed("SimRuntime"), std::move(properties));
}

const std::string* textProperty(const RtInstance& instance, std::string_view key)
{
    auto it = instance.properties.find(key);
    return it == instance.properties.end() ? nullptr : it->second.as<std::string>();
}

std::optional<fs::path> bundleWithIdentifier(const std::vector<fs::path>& bundles, const std::string& identifier)
{
    for (const auto& bundle : bundles)
        if (plistOrEmpty(bundle / "Contents" / "Info.plist").value("CFBundleIdentifier", "") == identifier)
            return bundle;
    return std::nullopt;
}

std::vector<fs::path> deviceTypeBundles(const fs::path& developer)
{
    std::vector<fs::path> bundles;
    for (const auto& platform : bundlesIn(developer / "Platforms", ".platform"))
        for (const auto& bundle : bundlesIn(platform / "Library" / "Developer" / "CoreSimulator" / "Profiles" / "DeviceTypes", ".simdevicetype"))
            bundles.push_back(bundle);
    return bundles;
}

std::vector<fs::path> runtimeBundles()
{
    return bundlesIn(SystemPaths::path("/Library/Developer/CoreSimulator/Profiles/Runtimes"), ".simruntime");
}

bool isDeveloperFolder(const fs::path& folder)
{
    std::error_code error;
    return fs::is_directory(folder / "Platforms", error) && fs::exists(folder / "usr" / "bin" / "xcodebuild", error);
}

} // namespace

std::optional<fs::path> deviceTypeBundle(const fs::path& developer, const std::string& identifier)
{
    return bundleWithIdentifier(deviceTypeBundles(developer), identifier);
}

std::optional<fs::path> runtimeBundle(const std::string& identifier)
{
    return bundleWithIdentifier(runtimeBundles(), identifier);
}

RtObject deviceTypeObject(const fs::path& developer, const std::string& identifier)
{
    const auto bundle = deviceTypeBundle(developer, identifier);
    return bundle ? deviceType(*bundle) : nullptr;
}

RtObject runtimeObject(const std::string& identifier)
{
    const auto bundle = runtimeBundle(identifier);
    return bundle ? runtime(*bundle) : nullptr;
}

double runtimeBootDuration(const std::string& identifier)
{
    const auto bundle = bundleWithIdentifier(runtimeBundles(), identifier);
    if (!bundle)
        return 0;
    const JSON profile = plistOrEmpty(*bundle / "Contents" / "Resources" / "profile.plist");
    const auto it = profile.find("bootDuration");
    return it != profile.end() && it->is_number() ? std::max(0.0, it->get<double>()) : 0.0;
}

void registerCoreSimulator()
{
    ObjectRuntime::defineClass(module, "SimServiceContext", "NSObject", [](RtClass& cls) {
        cls.addKey("developerDir");
        cls.addKey("supportedDeviceTypes", [](const RtInstance& context) -> RtValue {
            const auto* developer = textProperty(context, "developerDir");
            RtValue::Array types;
            if (developer)
                for (const auto& bundle : deviceTypeBundles(*developer))
                    types.push_back(deviceType(bundle));
            return types;
        });
        cls.addKey("supportedRuntimes", [](const RtInstance&) -> RtValue {
            RtValue::Array runtimes;
            for (const auto& bundle : runtimeBundles())
                runtimes.push_back(runtime(bundle));
            return runtimes;
        });
        cls.addClassMethod("sharedServiceContextForDeveloperDir:error:", { RtKind::text, RtKind::errorSlot },
            [](const RtValue& receiver, Selector, std::span<const RtValue> arguments) -> RtValue {
                const auto* developer = arguments[0].as<std::string>();
                if (!developer || !isDeveloperFolder(*developer)) {
                    (*arguments[1].as<RtErrorSlot*>())->error = std::make_shared<RtError>(std::string(errorDomain), 2,
                        "Unable to locate a developer directory at " + (developer ? *developer : std::string("(null)")) + ".");
                    return {};
                }
                return ObjectRuntime::makeInstance(*receiver.as<RtClassRef>(), { { "developerDir", *developer } });
            });
        cls.addInstanceMethod("deviceSetWithPath:error:", { RtKind::text, RtKind::errorSlot },
            [](const RtValue& receiver, Selector, std::span<const RtValue> arguments) -> RtValue {
                const auto* path = arguments[0].as<std::string>();
                std::error_code error;
                if (!path || !fs::is_directory(*path, error)) {
                    (*arguments[1].as<RtErrorSlot*>())->error = std::make_shared<RtError>(std::string(errorDomain), 2,
                        "The device set at " + (path ? *path : std::string("(null)")) + " does not exist.");
                    return {};
                }
                const auto* developer = textProperty(**receiver.as<RtObject>(), "developerDir");
                return makeDeviceSet(*path, developer ? *developer : std::string());
            });
    });

    ObjectRuntime::defineClass(module, "SimDeviceType", "NSObject", [](RtClass& cls) {
        for (const char* key : { "identifier", "name", "bundlePath" })
            cls.addKey(key);
        cls.addInstanceMethod("mainScreenScale", {}, [](const RtValue& receiver, Selector, std::span<const RtValue>) -> RtValue {
            const auto& properties = (*receiver.as<RtObject>())->properties;
            auto it = properties.find("mainScreenScale");
            if (it == properties.end())
                return 1.0;
            // The platform answers a single-precision float.
            if (const auto* real = it->second.as<double>())
                return double(float(*real));
            if (const auto* integer = it->second.as<std::int64_t>())
                return double(*integer);
            return 1.0;
        });
    });

    ObjectRuntime::defineClass(module, "SimRuntime", "NSObject", [](RtClass& cls) {
        for (const char* key : { "identifier", "name", "versionString", "available", "platformIdentifier", "bundlePath" })
            cls.addKey(key);
        cls.addInstanceMethod("supportsDeviceType:", { RtKind::object },
            [](const RtValue& receiver, Selector, std::span<const RtValue> arguments) -> RtValue {
                const auto* type = arguments[0].as<RtObject>();
                const auto& properties = (*receiver.as<RtObject>())->properties;
                auto supported = properties.find("supportedDeviceTypes");
                if (!type || supported == properties.end() || !supported->second.as<RtValue::Array>())
                    return false;
                const auto* identifier = textProperty(**type, "identifier");
                if (!identifier)
                    return false;
                return std::ranges::any_of(*supported->second.as<RtValue::Array>(),
                    [&](const RtValue& entry) { return entry.as<std::string>() && *entry.as<std::string>() == *identifier; });
            });
    });
}

} // namespace vorlix::standin
