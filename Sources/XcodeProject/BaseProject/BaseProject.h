#pragma once

#include "Base/Core/Data.h"
#include "Base/JSON/JSONCodec.h"
#include "Foundation/Platforms/SupportedPlatforms.h"
#include "Foundation/Platforms/SystemAdditions.h"

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vorlix {

// A small app project before it exists on disk: identity, version, platforms, system features,
// icon and accent colour. What is kept is the description file and the asset catalog written
// from it; the value itself is never stored.
struct BaseProject {
    // The app icon: PNG bytes, or an Icon Composer document in its zipped form.
    class AppIconSource {
    public:
        enum class MediaType { png, jpeg, iconComposer };
        // "png", "jpeg", "iconComposer" exactly; none for any other text.
        static std::optional<MediaType> mediaType(std::string_view rawText);
        static std::string_view rawText(MediaType mediaType);

        // What an icon's bytes give: PNG and Icon Composer data as they are, a JPEG redrawn as
        // PNG. Without bytes or a media type, or when the JPEG does not decode or claims a side
        // over 16,384 pixels (checked before it is decoded), the fallback draws the icon (as
        // PNG bytes); when that fails too the icon is PNG without data. Never fails.
        static AppIconSource make(const std::optional<Data>& imageData, std::optional<MediaType> mediaType,
            const std::function<std::optional<Data>()>& fallback);

        static AppIconSource png(Data data) { return AppIconSource(Kind::png, std::move(data)); }
        static AppIconSource iconComposer(Data data) { return AppIconSource(Kind::iconComposer, std::move(data)); }

        bool isIconComposer() const { return m_kind == Kind::iconComposer; }
        const Data& data() const { return m_data; }
        bool operator==(const AppIconSource&) const = default;

    private:
        enum class Kind { png, iconComposer };
        AppIconSource(Kind kind, Data data) : m_kind(kind), m_data(std::move(data)) { }
        Kind m_kind;
        Data m_data;
    };

    // One requested capability: its usage text goes under each of its Info.plist keys, its
    // entitlements (an object) into the target's entitlements.
    struct Capability {
        std::string key;
        std::string message;
        std::vector<std::string> plistKeys;
        std::optional<JSON> entitlements;

        // The message on one line: every line feed becomes a space.
        Capability(std::string key, std::string message, std::vector<std::string> plistKeys, std::optional<JSON> entitlements = std::nullopt);
        bool operator==(const Capability&) const = default;
    };

    // What a capability key asks of a target: the Info.plist keys that receive its usage text
    // and its entitlements (an object).
    struct CapabilityDefinition {
        std::vector<std::string> infoPlistKeys;
        std::optional<JSON> entitlements;
        bool operator==(const CapabilityDefinition&) const = default;
    };
    using CapabilityDefinitions = std::map<std::string, CapabilityDefinition>;

    // The shipped capability table, read once per process; empty when the resource is missing
    // or broken, so that no capability is ever produced.
    static const CapabilityDefinitions& capabilityDefinitions();
    static std::optional<CapabilityDefinition> capabilityDefinition(const std::string& key);
    // A table file read leniently: an entry without a text "key" or a list of texts under
    // "infoPlistKeys" is skipped, "entitlements" other than a dictionary is dropped, a later
    // key replaces an earlier one; a file that cannot be read or parsed gives an empty table.
    static CapabilityDefinitions loadCapabilityDefinitions(const std::optional<std::filesystem::path>& file);
    // The capabilities of `keys` in their order, each with its message on one line; a key
    // without a message or without a definition is left out.
    static std::vector<Capability> capabilitiesForKeys(const std::vector<std::string>& keys,
        const std::function<std::optional<std::string>(const std::string&)>& message);

    struct File {
        std::string path;
        std::string contents;
        // Writes the contents as UTF-8 at `path` below `folder`, atomically, making the folders
        // between; throws the file system's error.
        void write(const std::filesystem::path& folder) const;
        bool operator==(const File&) const = default;
    };

    // The source folders of the app, its watch app and its widget extension.
    static constexpr std::string_view appFolderName = "App";
    static constexpr std::string_view watchFolderName = "Watch";
    static constexpr std::string_view widgetFolderName = "Widget";
    static constexpr std::string_view descriptionFileName = "Project.json";

    std::string name;
    std::string displayName;
    std::string version;
    std::string buildNumber;
    std::string bundleId;
    std::vector<Capability> capabilities;
    std::string minOSVersion;
    SupportedPlatforms targetPlatforms;
    SystemAdditions systemAdditions;
    std::optional<AppIconSource> appIcon;
    std::optional<std::string> accentColor;
    std::vector<File> files;

    // Without a display name the app shows its name.
    BaseProject(std::string name, std::optional<std::string> displayName, std::string version, std::string buildNumber, std::string bundleId,
        std::vector<Capability> capabilities, std::string minOSVersion, std::optional<AppIconSource> appIcon,
        std::optional<std::string> accentColor, std::vector<File> files, SupportedPlatforms targetPlatforms, SystemAdditions systemAdditions);

    // The project description as "Project.json" holds it, compacted: the app target, and the
    // watch app and widget extension targets when the platforms and features ask for them.
    JSON projectDescription(std::string_view appFolder = appFolderName) const;

    // Lays the project's description and assets into `folder`: "Project.json" (atomically),
    // then the asset catalog in "App" with the accent colour and the icon, the image as the
    // icon set's "Icon.png" or the Icon Composer document as the project's icon bundle. The
    // first failing write is thrown; what was written before it stays. Source files are the
    // caller's to write.
    void write(const std::filesystem::path& folder) const;
    // The assets part of write(): the asset catalog in `appFolder`, the icon bundle (for an
    // Icon Composer icon) in `folder`.
    void writeAssets(const std::filesystem::path& folder, const std::filesystem::path& appFolder) const;

    bool operator==(const BaseProject&) const = default;
};

// The platform names of the app icon's images: "ios" (iPhone or iPad), "macos", "watchos", in
// that order; "ios" alone for none.
std::vector<std::string> appIconPlatforms(const SupportedPlatforms& platforms);

// The object without the empty objects and empty lists of objects at any depth, except
// "UILaunchScreen", which keeps its value; none when nothing remains.
std::optional<JSON> compactProjectJSON(const JSON& object);

// "Project.json"'s layout: pretty printed with sorted keys.
std::string projectDescriptionText(const JSON& description);

} // namespace vorlix
