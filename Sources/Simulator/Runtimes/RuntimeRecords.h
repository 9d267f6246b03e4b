#pragma once

#include "Base/Core/UUID.h"
#include "Base/JSON/JSONRawText.h"
#include "Base/JSON/JSONRecord.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vorlix {

class CoreDiskImage;

enum class SimulatorArchitecture { arm64, x86_64 };

constexpr auto rawTexts(SimulatorArchitecture)
{
    return std::to_array<RawText<SimulatorArchitecture>>(
        { { SimulatorArchitecture::arm64, "arm64" }, { SimulatorArchitecture::x86_64, "x86_64" } });
}

// One entry of the downloadable-runtime index. Its identity is its identifier alone.
struct DownloadableRuntime {
    enum class Category { simulator };
    enum class ContentType { diskImage, package, cryptexDiskImage };
    enum class Platform { iOS, macOS, watchOS, tvOS, visionOS };

    struct SimulatorVersion {
        std::string buildUpdate;
        std::string version;

        bool operator==(const SimulatorVersion&) const = default;
        static constexpr auto codingFields()
        {
            return std::tuple { jsonField("buildUpdate", &SimulatorVersion::buildUpdate),
                jsonField("version", &SimulatorVersion::version) };
        }
    };

    std::string name;
    Category category = Category::simulator;
    SimulatorVersion simulatorVersion;
    std::optional<std::vector<SimulatorArchitecture>> architectures;
    ContentType contentType = ContentType::cryptexDiskImage;
    Platform platform = Platform::iOS;
    std::string identifier;
    std::string version;
    std::int64_t fileSize = 0;

    const std::string& id() const { return identifier; }
    bool operator==(const DownloadableRuntime& other) const { return identifier == other.identifier; }

    // The name without the words runtime, Runtime and Release Candidate, double blanks halved.
    std::string displayName() const;
    // The size in decimal gigabytes with the unit ("7.5 GB").
    std::string formattedFileSize() const;
    bool hasArchitecture(SimulatorArchitecture architecture) const;

    static constexpr auto codingFields()
    {
        using R = DownloadableRuntime;
        return std::tuple { jsonField("name", &R::name), jsonField("category", &R::category),
            jsonField("simulatorVersion", &R::simulatorVersion), jsonField("architectures", &R::architectures),
            jsonField("contentType", &R::contentType), jsonField("platform", &R::platform), jsonField("identifier", &R::identifier),
            jsonField("version", &R::version), jsonField("fileSize", &R::fileSize) };
    }
};

constexpr auto rawTexts(DownloadableRuntime::Category)
{
    return std::to_array<RawText<DownloadableRuntime::Category>>({ { DownloadableRuntime::Category::simulator, "simulator" } });
}

constexpr auto rawTexts(DownloadableRuntime::ContentType)
{
    using C = DownloadableRuntime::ContentType;
    return std::to_array<RawText<C>>(
        { { C::diskImage, "diskImage" }, { C::package, "package" }, { C::cryptexDiskImage, "cryptexDiskImage" } });
}

constexpr auto rawTexts(DownloadableRuntime::Platform)
{
    using P = DownloadableRuntime::Platform;
    return std::to_array<RawText<P>>({ { P::iOS, "com.apple.platform.iphoneos" }, { P::macOS, "com.apple.platform.macosx" },
        { P::watchOS, "com.apple.platform.watchos" }, { P::tvOS, "com.apple.platform.appletvos" },
        { P::visionOS, "com.apple.platform.xros" } });
}

// "iOS", "macOS", "watchOS", "tvOS", "visionOS": also what xcodebuild is asked to download.
std::string_view platformName(DownloadableRuntime::Platform platform);

// A runtime installed on this machine, from its disk image.
struct InstalledRuntime {
    enum class Platform { tvOS, iOS, watchOS, visionOS };

    // How the runtime was installed, read from the disk image kind's text.
    class Kind {
    public:
        struct DiskImage { };
        struct Bundled { };
        struct LegacyDownload { };
        struct PatchableCryptexDiskImage { };
        struct Other {
            std::string text;
        };
        using Value = std::variant<DiskImage, Bundled, LegacyDownload, PatchableCryptexDiskImage, Other>;

        // Never fails: a text that names no plain case is `Other` holding it.
        explicit Kind(std::string_view text);
        Kind() : Kind("Disk Image") { }
        const Value& value() const { return m_value; }
        const std::string* otherText() const;
        bool operator==(const Kind& other) const;

    private:
        Value m_value;
    };

    std::string build;
    bool deletable = false;
    UUID identifier;
    Kind kind;
    std::string path;
    Platform platformIdentifier = Platform::iOS;
    std::string version;
    std::optional<std::int64_t> sizeBytes;
    std::optional<std::vector<SimulatorArchitecture>> supportedArchitectures;

    const UUID& id() const { return identifier; }
    bool operator==(const InstalledRuntime&) const = default;

    // From a disk image with runtime information, a build, a simulator platform and a version;
    // nothing otherwise. Reads framework objects, so it runs on CoreSimulatorActor.
    static std::optional<InstalledRuntime> make(const CoreDiskImage& diskImage);
    // "watchOS 11.2".
    std::string displayName() const;

    static constexpr auto codingFields()
    {
        using R = InstalledRuntime;
        return std::tuple { jsonField("build", &R::build), jsonField("deletable", &R::deletable), jsonField("identifier", &R::identifier),
            jsonField("kind", &R::kind), jsonField("path", &R::path), jsonField("platformIdentifier", &R::platformIdentifier),
            jsonField("version", &R::version), jsonField("sizeBytes", &R::sizeBytes),
            jsonField("supportedArchitectures", &R::supportedArchitectures) };
    }
};

constexpr auto rawTexts(InstalledRuntime::Platform)
{
    using P = InstalledRuntime::Platform;
    return std::to_array<RawText<P>>({ { P::tvOS, "com.apple.platform.appletvsimulator" }, { P::iOS, "com.apple.platform.iphonesimulator" },
        { P::watchOS, "com.apple.platform.watchsimulator" }, { P::visionOS, "com.apple.platform.xrsimulator" } });
}

std::string_view platformName(InstalledRuntime::Platform platform);
DownloadableRuntime::Platform downloadablePlatform(InstalledRuntime::Platform platform);

template<>
struct JSONCodec<InstalledRuntime::Kind> {
    static JSON encode(const InstalledRuntime::Kind& kind, const Encoding&);
    static void write(const InstalledRuntime::Kind& kind, const Encoding&, JSONStreamWriter& out);
    static InstalledRuntime::Kind decode(const Decoding& d) { return InstalledRuntime::Kind(d.decode<std::string>()); }
};

// Text order in which runs of digits compare by their value ("9" before "10"), as the
// platform's numeric string comparison does.
std::weak_ordering numericCompare(std::string_view lhs, std::string_view rhs);

} // namespace vorlix

template<>
struct std::hash<vorlix::DownloadableRuntime> {
    std::size_t operator()(const vorlix::DownloadableRuntime& runtime) const noexcept
    {
        return std::hash<std::string>()(runtime.identifier);
    }
};
