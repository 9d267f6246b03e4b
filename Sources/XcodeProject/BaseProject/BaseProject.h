#pragma once

#include "Base/Core/Data.h"
#include "Base/JSON/JSONCodec.h"
#include "Foundation/Platforms/SupportedPlatforms.h"
#include "Foundation/Platforms/SystemAdditions.h"

#include <filesystem>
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

    struct File {
        std::string path;
        std::string contents;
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
