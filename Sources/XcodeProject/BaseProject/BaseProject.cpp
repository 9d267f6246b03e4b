/*
 * Turns an app project held in memory into a generator description and an asset catalog on disk.
 * The description is a JSON tree put together from small builders shared by the app, watch and
 * widget targets, with capability keys merged in and empty parts pruned before it is written. Icon
 * bytes are reduced beforehand to PNG or an Icon Composer document, and both the description and
 * the asset writer branch on that kind, so the two must stay in step. Capability definitions come
 * from a table loaded at first use and kept for the life of the process.
 */
#include "XcodeProject/BaseProject/BaseProject.h"

#include "Base/Files/AtomicFile.h"
#include "Base/Files/FileSystemError.h"
#include "Base/Files/PathSafety.h"
#include "Base/JSON/JSONWriter.h"
#include "Foundation/PropertyList/PropertyListFile.h"
#include "Foundation/Utilities/CapabilityTable.h"
#include "XcodeProject/Assets/AssetCatalog.h"
#include "XcodeProject/Assets/IconComposerBundle.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>

#include <charconv>

namespace vorlix {

namespace {

namespace fs = std::filesystem;

// "26.0" stays "26.0", "26.0.1" keeps its patch, "26" becomes "26.0": the form the
// project generator writes its versions in. Text that is not a version is kept as written.
std::string deploymentTargetText(const std::string& version)
{
    // Parts that are not read stay zero, which is how "26" gets its ".0".
    int parts[3] = { 0, 0, 0 };
    int count = 0;
    const char* at = version.data();
    const char* end = version.data() + version.size();
    while (at < end && count < 3) {
        const auto [next, error] = std::from_chars(at, end, parts[count]);
        // A missing digit, as in "26.x", or a number too large for an int ends the parse and hands
        // back the original text.
        if (error != std::errc {} || next == at)
            return version;
        ++count;
        at = next;
        if (at < end) {
            if (*at != '.')
                return version;
            ++at;
        }
    }
    if (at < end || count == 0)
        return version;
    // Appended piece by piece: g++ 12 sees a false overflow in the chained concatenation.
    std::string text = std::to_string(parts[0]);
    text += '.';
    text += std::to_string(parts[1]);
    // A zero patch is dropped, so "26.0.0" gives "26.0" while "26.0.1" keeps all three parts.
    if (parts[2] >= 1) {
        text += '.';
        text += std::to_string(parts[2]);
    }
    return text;
}

// Both the Info.plist properties and the build settings take the version from here, so an empty
// one becomes "1.0" in both places and they cannot disagree.
std::string effectiveVersion(const BaseProject& project)
{
    return project.version.empty() ? std::string("1.0") : project.version;
}

JSON baseInfoProperties(const BaseProject& project)
{
    JSON properties = JSON::object();
    properties["CFBundleDisplayName"] = project.displayName;
    properties["CFBundleShortVersionString"] = effectiveVersion(project);
    properties["CFBundleVersion"] = project.buildNumber;
    // Declares that the app uses no encryption needing export documents, which spares the question
    // at each upload to App Store Connect.
    properties["ITSAppUsesNonExemptEncryption"] = false;
    return properties;
}

// The settings all targets start from. The watch and widget targets must replace the bundle
// identifier afterwards, since each bundle needs its own.
JSON baseBuildSettings(const BaseProject& project)
{
    JSON settings = JSON::object();
    settings["PRODUCT_BUNDLE_IDENTIFIER"] = project.bundleId;
    // Xcode expands this at build time, so the same text names each target's product after that
    // target.
    settings["PRODUCT_NAME"] = "$(TARGET_NAME)";
    settings["MARKETING_VERSION"] = effectiveVersion(project);
    settings["CURRENT_PROJECT_VERSION"] = project.buildNumber;
    settings["SWIFT_VERSION"] = "5.0";
    settings["ASSETCATALOG_COMPILER_APPICON_NAME"] = "AppIcon";
    settings["ASSETCATALOG_COMPILER_GLOBAL_ACCENT_COLOR_NAME"] = "AccentColor";
    return settings;
}

// Writes straight into the caller's objects, so order decides: a capability replaces a property
// set before the call, and of two capabilities sharing a plist key the later one's message stays.
// Entitlements merge key by key at the top level; a nested value is replaced whole.
void mergeCapabilities(const std::vector<BaseProject::Capability>& capabilities, JSON& properties, JSON& entitlements)
{
    for (const auto& capability : capabilities) {
        for (const auto& key : capability.plistKeys)
            properties[key] = capability.message;
        if (capability.entitlements && capability.entitlements->is_object())
            for (const auto& [key, value] : capability.entitlements->items())
                entitlements[key] = value;
    }
}

// The shape the description uses for both Info.plist and entitlements: the path of the file and
// the properties it is to hold.
JSON fileObject(const std::string& path, JSON properties)
{
    JSON file = JSON::object();
    file["path"] = path;
    file["properties"] = std::move(properties);
    return file;
}

JSON settingsObject(JSON base)
{
    JSON settings = JSON::object();
    settings["base"] = std::move(base);
    return settings;
}

// Builds the watch app that accompanies an iPhone, iPad or Mac app; a project for the watch alone
// has its main target built as the watch app instead.
JSON watchTarget(const BaseProject& project, std::string_view appFolder)
{
    JSON properties = baseInfoProperties(project);
    properties["WKApplication"] = true;
    // Names the main app's own identifier, while the target's identifier below is that one with a
    // suffix: "com.example.app" pairs with "com.example.app.watchkitapp". Changing one without the
    // other breaks the link between the two apps.
    properties["WKCompanionAppBundleIdentifier"] = project.bundleId;
    JSON entitlements = JSON::object();
    mergeCapabilities(project.capabilities, properties, entitlements);
    JSON settings = baseBuildSettings(project);
    settings["PRODUCT_BUNDLE_IDENTIFIER"] = project.bundleId + ".watchkitapp";
    const std::string folder(BaseProject::watchFolderName);

    JSON target = JSON::object();
    target["type"] = "application";
    target["platform"] = "watchOS";
    target["deploymentTarget"] = deploymentTargetText(project.minOSVersion);
    target["settings"] = settingsObject(std::move(settings));
    // The watch app has no catalog of its own and compiles the one in the app's folder, so
    // `appFolder` must be the folder the assets are written to.
    JSON sources = JSON::array({ folder, std::string(appFolder) + "/Assets.xcassets" });
    if (project.appIcon && project.appIcon->isIconComposer())
        sources.push_back(std::string(IconComposerBundle::bundleName));
    target["sources"] = std::move(sources);
    target["info"] = fileObject(folder + "/Info.plist", std::move(properties));
    if (!entitlements.empty())
        target["entitlements"] = fileObject(folder + "/Watch.entitlements", std::move(entitlements));
    return target;
}

JSON widgetTarget(const BaseProject& project)
{
    const auto& platforms = project.targetPlatforms;
    const std::string folder(BaseProject::widgetFolderName);
    // The app's settings without its asset catalog, which the extension does not have.
    JSON settings = baseBuildSettings(project);
    settings.erase("ASSETCATALOG_COMPILER_APPICON_NAME");
    settings.erase("ASSETCATALOG_COMPILER_GLOBAL_ACCENT_COLOR_NAME");
    settings["PRODUCT_BUNDLE_IDENTIFIER"] = project.bundleId + ".widget";
    // Limits the code to API that extensions may call, and the next setting keeps the extension
    // from being installed as a product of its own, since it ships inside the app.
    settings["APPLICATION_EXTENSION_API_ONLY"] = "YES";
    settings["SKIP_INSTALL"] = "YES";
    JSON properties = baseInfoProperties(project);
    properties["NSExtension"] = JSON { { "NSExtensionPointIdentifier", "com.apple.widgetkit-extension" } };

    JSON target = JSON::object();
    target["type"] = "app-extension";
    // A widget for both iOS and macOS is one target with two destinations; otherwise a single
    // platform is named, the same split the app target makes.
    if (platforms.macOS && platforms.includesIPhoneOrIPad()) {
        target["platform"] = "auto";
        target["supportedDestinations"] = JSON::array({ "iOS", "macOS" });
    } else {
        target["platform"] = platforms.macOS ? "macOS" : "iOS";
    }
    target["deploymentTarget"] = deploymentTargetText(project.minOSVersion);
    target["settings"] = settingsObject(std::move(settings));
    target["sources"] = JSON::array({ folder });
    target["info"] = fileObject(folder + "/Info.plist", std::move(properties));
    // macOS runs widget extensions only in the app sandbox, so this entitlement does not depend on
    // the project's capabilities.
    if (platforms.macOS)
        target["entitlements"] = fileObject(folder + "/Widget.entitlements", JSON { { "com.apple.security.app-sandbox", true } });
    return target;
}

// The bytes come from the service or a client: a header may claim any size, and decoding
// allocates what it claims, so the sides are checked before a pixel is decoded.
constexpr int maximumImageSide = 16384;

std::optional<Data> pngFromJPEG(const Data& jpeg)
{
    // Wraps the bytes without copying them, and the buffer in turn points at `view`, so `jpeg` and
    // `view` must both outlive the reader.
    auto view = QByteArray::fromRawData(reinterpret_cast<const char*>(jpeg.data()), qsizetype(jpeg.size()));
    QBuffer source(&view);
    source.open(QIODevice::ReadOnly);
    QImageReader reader(&source, "JPEG");
    // Asks for the size from the header alone. A side of 16384 still passes and 16385 does not; an
    // unreadable header gives an invalid size and ends here too.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > maximumImageSide || size.height() > maximumImageSide)
        return std::nullopt;
    const QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return std::nullopt;
    return Data(png.begin(), png.end());
}

// One table serves both directions of the conversion, so a new media type needs a row here or its
// text comes out empty.
constexpr std::pair<BaseProject::AppIconSource::MediaType, std::string_view> mediaTypeNames[] = {
    { BaseProject::AppIconSource::MediaType::png, "png" },
    { BaseProject::AppIconSource::MediaType::jpeg, "jpeg" },
    { BaseProject::AppIconSource::MediaType::iconComposer, "iconComposer" },
};

} // namespace

std::optional<BaseProject::AppIconSource::MediaType> BaseProject::AppIconSource::mediaType(std::string_view rawText)
{
    for (const auto& [value, name] : mediaTypeNames)
        if (name == rawText)
            return value;
    return std::nullopt;
}

std::string_view BaseProject::AppIconSource::rawText(MediaType mediaType)
{
    for (const auto& [value, name] : mediaTypeNames)
        if (value == mediaType)
            return name;
    return {};
}

BaseProject::AppIconSource BaseProject::AppIconSource::make(const std::optional<Data>& imageData, std::optional<MediaType> mediaType,
    const std::function<std::optional<Data>()>& fallback)
{
    // PNG and Icon Composer bytes are passed on unchecked; a JPEG that cannot be converted leaves
    // the switch and reaches the fallback, as missing input does.
    if (imageData && mediaType) {
        switch (*mediaType) {
        case MediaType::png:
            return png(*imageData);
        case MediaType::iconComposer:
            return iconComposer(*imageData);
        case MediaType::jpeg:
            if (auto converted = pngFromJPEG(*imageData))
                return png(std::move(*converted));
            break;
        }
    }
    // An empty `fallback` is tested first, because calling an empty std::function throws.
    auto drawn = fallback ? fallback() : std::nullopt;
    return png(drawn ? std::move(*drawn) : Data {});
}

BaseProject::CapabilityDefinitions BaseProject::loadCapabilityDefinitions(const std::optional<fs::path>& file)
{
    CapabilityDefinitions definitions;
    if (!file)
        return definitions;
    const auto root = readPropertyListFile(*file);
    if (!root || !root->is_array())
        return definitions;
    // A separate pass before anything is stored: one entry that is not a dictionary empties the
    // whole table, whereas the faults met in the next loop cost just their own entry.
    for (const auto& entry : *root)
        if (!entry.is_object())
            return {};
    for (const auto& entry : *root) {
        const auto key = entry.find("key");
        const auto keys = entry.find("infoPlistKeys");
        if (key == entry.end() || !key->is_string() || keys == entry.end() || !keys->is_array())
            continue;
        CapabilityDefinition definition;
        bool texts = true;
        for (const auto& plistKey : *keys) {
            texts = texts && plistKey.is_string();
            if (plistKey.is_string())
                definition.infoPlistKeys.push_back(plistKey.get<std::string>());
        }
        // A single value that is not text drops the entry, so ["A", 5] does not pass as ["A"]. An
        // empty list is kept, which allows a capability made of entitlements alone.
        if (!texts)
            continue;
        if (const auto entitlements = entry.find("entitlements"); entitlements != entry.end() && entitlements->is_object())
            definition.entitlements = *entitlements;
        definitions[key->get<std::string>()] = std::move(definition);
    }
    return definitions;
}

const BaseProject::CapabilityDefinitions& BaseProject::capabilityDefinitions()
{
    // Initialised once even when several threads arrive together, and never changed after, so the
    // returned reference stays valid and can be read without a lock.
    static const CapabilityDefinitions definitions = loadCapabilityDefinitions(CapabilityTable::resourceURL());
    return definitions;
}

std::optional<BaseProject::CapabilityDefinition> BaseProject::capabilityDefinition(const std::string& key)
{
    const auto& definitions = capabilityDefinitions();
    const auto found = definitions.find(key);
    if (found == definitions.end())
        return std::nullopt;
    return found->second;
}

std::vector<BaseProject::Capability> BaseProject::capabilitiesForKeys(
    const std::vector<std::string>& keys, const std::function<std::optional<std::string>(const std::string&)>& message)
{
    std::vector<Capability> result;
    for (const auto& key : keys) {
        // The message is asked for before the table is searched, so `message` is called for each
        // key, unknown ones included. A repeated key gives a repeated capability.
        auto text = message(key);
        if (!text)
            continue;
        const auto definition = capabilityDefinition(key);
        if (!definition)
            continue;
        result.emplace_back(key, std::move(*text), definition->infoPlistKeys, definition->entitlements);
    }
    return result;
}

void BaseProject::File::write(const fs::path& folder) const
{
    const auto target = PathSafety::resolveBeneath(folder, path);
    // The second test catches a path that resolves to the project folder itself, which lies within
    // bounds but cannot be written as a file.
    if (!target || *target == fs::weakly_canonical(folder))
        throw FileSystemError("write a project file", folder / path, "the path leads out of the project folder");
    // A file directly in the project folder skips this step, so nothing here creates that folder
    // itself.
    if (target->parent_path() != fs::weakly_canonical(folder)) {
        std::error_code error;
        fs::create_directories(target->parent_path(), error);
        if (error)
            throw FileSystemError("create the folder of a project file", target->parent_path(), error.value());
    }
    AtomicFile::write(*target, contents);
}

BaseProject::Capability::Capability(std::string key, std::string message, std::vector<std::string> plistKeys, std::optional<JSON> entitlements)
    : key(std::move(key))
    , message(std::move(message))
    , plistKeys(std::move(plistKeys))
    , entitlements(std::move(entitlements))
{
    // `this->` is needed: the parameter of the same name hides the member and has already been
    // moved from.
    for (char& c : this->message)
        if (c == '\n')
            c = ' ';
}

// The fallback for the display name reads `this->name`, as the parameter `name` is moved from by
// then. This relies on `name` being declared before `displayName` in the struct, because members
// are initialised in declaration order.
BaseProject::BaseProject(std::string name, std::optional<std::string> displayName, std::string version, std::string buildNumber,
    std::string bundleId, std::vector<Capability> capabilities, std::string minOSVersion, std::optional<AppIconSource> appIcon,
    std::optional<std::string> accentColor, std::vector<File> files, SupportedPlatforms targetPlatforms, SystemAdditions systemAdditions)
    : name(std::move(name))
    , displayName(displayName ? std::move(*displayName) : this->name)
    , version(std::move(version))
    , buildNumber(std::move(buildNumber))
    , bundleId(std::move(bundleId))
    , capabilities(std::move(capabilities))
    , minOSVersion(std::move(minOSVersion))
    , targetPlatforms(targetPlatforms)
    , systemAdditions(systemAdditions)
    , appIcon(std::move(appIcon))
    , accentColor(std::move(accentColor))
    , files(std::move(files))
{
}

JSON BaseProject::projectDescription(std::string_view appFolder) const
{
    const auto& p = targetPlatforms;
    // The watch is either the main target, when it is the sole platform, or a second target beside
    // the main one. A widget needs an iPhone, iPad or Mac app to belong to, so a watch-only
    // project gets none even when widgets are asked for.
    const bool watchOnly = p.watchOS && !p.iPhone && !p.iPad && !p.macOS;
    const bool separateWatch = p.watchOS && !watchOnly;
    const bool widget = systemAdditions.widgets && !watchOnly && (p.iPhone || p.iPad || p.macOS);
    const std::string folder(appFolder.empty() ? std::string_view(name) : appFolder);

    JSON properties = baseInfoProperties(*this);
    if (watchOnly) {
        properties["WKWatchOnly"] = true;
        properties["WKApplication"] = true;
    } else if (p.includesIPhoneOrIPad()) {
        // The empty object is meaningful: without a launch screen entry iOS runs the app
        // letterboxed, in a compatibility size. compactProjectJSON() spares this key for that
        // reason.
        properties["UILaunchScreen"] = JSON::object();
        properties["UISupportedInterfaceOrientations"] = JSON::array({ "UIInterfaceOrientationPortrait",
            "UIInterfaceOrientationPortraitUpsideDown", "UIInterfaceOrientationLandscapeLeft", "UIInterfaceOrientationLandscapeRight" });
    }
    JSON entitlements = JSON::object();
    mergeCapabilities(capabilities, properties, entitlements);
    // Set after the merge, so it overrides a capability that gives the same key another value.
    // Without a widget the sandbox is left to the capabilities.
    if (p.macOS && widget)
        entitlements["com.apple.security.app-sandbox"] = true;

    JSON settings = baseBuildSettings(*this);
    if (!watchOnly) {
        // Xcode numbers the families 1 for iPhone and 2 for iPad. With neither, as for a Mac app,
        // the setting is left out.
        if (p.iPhone && p.iPad)
            settings["TARGETED_DEVICE_FAMILY"] = "1,2";
        else if (p.iPhone)
            settings["TARGETED_DEVICE_FAMILY"] = "1";
        else if (p.iPad)
            settings["TARGETED_DEVICE_FAMILY"] = "2";
    }

    JSON app = JSON::object();
    app["type"] = "application";
    if (watchOnly) {
        app["platform"] = "watchOS";
    } else if (p.macOS && p.includesIPhoneOrIPad()) {
        app["platform"] = "auto";
        app["supportedDestinations"] = JSON::array({ "iOS", "macOS" });
    } else {
        app["platform"] = p.macOS ? "macOS" : "iOS";
    }
    app["deploymentTarget"] = deploymentTargetText(minOSVersion);
    app["settings"] = settingsObject(std::move(settings));
    JSON sources = JSON::array({ folder });
    if (appIcon && appIcon->isIconComposer())
        sources.push_back(std::string(IconComposerBundle::bundleName));
    app["sources"] = std::move(sources);
    app["info"] = fileObject(folder + "/Info.plist", std::move(properties));
    // Without entitlements the target names no entitlements file at all, rather than an empty one.
    if (!entitlements.empty())
        app["entitlements"] = fileObject(folder + "/" + name + ".entitlements", std::move(entitlements));
    // The name must match the key the widget target is stored under below, or the dependency
    // points at nothing.
    if (widget)
        app["dependencies"] = JSON::array({ JSON { { "target", name + "Widget" } } });

    JSON targets = JSON::object();
    targets[name] = std::move(app);
    if (separateWatch)
        targets[name + " Watch"] = watchTarget(*this, folder);
    if (widget)
        targets[name + "Widget"] = widgetTarget(*this);

    JSON description = JSON::object();
    description["name"] = "Project";
    description["settings"] = settingsObject(JSON { { "CODE_SIGN_IDENTITY", "-" } });
    description["targets"] = std::move(targets);
    // "name" is plain text and survives the compaction, so the result here is never none.
    return compactProjectJSON(description).value_or(JSON::object());
}

void BaseProject::write(const fs::path& folder) const
{
    // The description names the same app folder that the assets go into on the next line; the two
    // must change together.
    AtomicFile::write(folder / descriptionFileName, projectDescriptionText(projectDescription(appFolderName)));
    writeAssets(folder, folder / appFolderName);
}

void BaseProject::writeAssets(const fs::path& folder, const fs::path& appFolder) const
{
    // No accent colour at all gives none, as a text that names none does: read as an empty
    // text it would name the colour "systemColor", which no system has.
    const auto colorSet
        = (accentColor ? ColorSetContents::make(*accentColor) : std::nullopt).value_or(ColorSetContents::defaultAccentColor());
    // The catalog is named, not a braced temporary: g++ 12 at -O3 takes the temporary's
    // defaulted members for uninitialised.
    AssetCatalog catalog;
    catalog.accentColor = colorSet;
    // An Icon Composer document stays out of the catalog and goes beside the description, where
    // the target sources list it by its bundle name.
    if (appIcon && appIcon->isIconComposer()) {
        catalog.write(appFolder);
        IconComposerBundle::install(appIcon->data(), folder);
        return;
    }
    // The catalog refers to the image by this file name, so it must equal the one the bytes are
    // written under below.
    catalog.appIcon = AppIconContents("Icon.png", appIconPlatforms(targetPlatforms));
    catalog.write(appFolder);
    if (appIcon)
        AssetCatalog::writePlainly(AssetCatalog::appIconSetFolder(appFolder) / "Icon.png", appIcon->data());
}

std::vector<std::string> appIconPlatforms(const SupportedPlatforms& platforms)
{
    std::vector<std::string> names;
    if (platforms.includesIPhoneOrIPad())
        names.emplace_back("ios");
    if (platforms.macOS)
        names.emplace_back("macos");
    if (platforms.watchOS)
        names.emplace_back("watchos");
    if (names.empty())
        names.emplace_back("ios");
    return names;
}

// Works from the inside out, so an object left empty by its own pruning goes too: {"a": {"b": {}},
// "c": [{}], "d": ["x"]} becomes {"d": ["x"]}. Null values are dropped as well. A list holding
// anything besides objects is kept whole, its elements untouched. An empty list passes the all_of
// test, which is true for no elements, and is therefore removed.
std::optional<JSON> compactProjectJSON(const JSON& object)
{
    JSON result = JSON::object();
    for (const auto& [key, value] : object.items()) {
        if (key == "UILaunchScreen") {
            result[key] = value;
        } else if (value.is_object()) {
            if (auto compacted = compactProjectJSON(value))
                result[key] = std::move(*compacted);
        } else if (value.is_array() && std::all_of(value.begin(), value.end(), [](const JSON& element) { return element.is_object(); })) {
            JSON elements = JSON::array();
            for (const auto& element : value)
                if (auto compacted = compactProjectJSON(element))
                    elements.push_back(std::move(*compacted));
            if (!elements.empty())
                result[key] = std::move(elements);
        } else if (!value.is_null()) {
            result[key] = value;
        }
    }
    if (result.empty())
        return std::nullopt;
    return result;
}

// Used for the first write and for later edits alike, so an edit changes just the lines it
// concerns in a file written here.
std::string projectDescriptionText(const JSON& description)
{
    return writeJSON(description, JSONOutputFormatting::prettyPrinted | JSONOutputFormatting::sortedKeys);
}

} // namespace vorlix
