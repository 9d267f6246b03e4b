#pragma once

#include "Base/Async/Task.h"
#include "Base/Core/UUID.h"
#include "Simulator/PrivateSimulatorBridge/CoreSimulatorObject.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

namespace vorlix {

enum class CoreDiskImageKey { identifier, imageURL, deletable, sizeBytes, imageKind, runtimeInfo };

constexpr auto rawTexts(CoreDiskImageKey)
{
    using K = CoreDiskImageKey;
    return std::to_array<RawText<K>>({ { K::identifier, "identifier" }, { K::imageURL, "imageURL" }, { K::deletable, "deletable" },
        { K::sizeBytes, "sizeBytes" }, { K::imageKind, "imageKind" }, { K::runtimeInfo, "runtimeInfo" } });
}

enum class CoreDiskImageIdentifierKey { opaqueValue };

constexpr auto rawTexts(CoreDiskImageIdentifierKey)
{
    return std::to_array<RawText<CoreDiskImageIdentifierKey>>({ { CoreDiskImageIdentifierKey::opaqueValue, "opaqueValue" } });
}

enum class CoreDiskImageManagerKey { developerDirectory };

constexpr auto rawTexts(CoreDiskImageManagerKey)
{
    return std::to_array<RawText<CoreDiskImageManagerKey>>({ { CoreDiskImageManagerKey::developerDirectory, "developerDirectory" } });
}

enum class CoreDiskImageRuntimeInfoKey { runtimeBundleURL, platformIdentifier, versionString, buildVersionString, supportedArchitectures };

constexpr auto rawTexts(CoreDiskImageRuntimeInfoKey)
{
    using K = CoreDiskImageRuntimeInfoKey;
    return std::to_array<RawText<K>>({ { K::runtimeBundleURL, "runtimeBundleURL" }, { K::platformIdentifier, "platformIdentifier" },
        { K::versionString, "versionString" }, { K::buildVersionString, "buildVersionString" },
        { K::supportedArchitectures, "supportedArchitectures" } });
}

// The framework's identifier of a disk image; its opaque value is a UUID text.
class CoreDiskImageIdentifier : public CoreSimulatorObject<CoreDiskImageIdentifierKey> {
public:
    // Only for an object that answers a text for "opaqueValue".
    static std::optional<CoreDiskImageIdentifier> make(const RtValue& base);
    // Read again on every call: nothing when the object stopped answering a text.
    std::optional<std::string> opaqueValue() const { return string(Key::opaqueValue); }

private:
    using CoreSimulatorObject::CoreSimulatorObject;
};

// The runtime a disk image carries.
class CoreDiskImageRuntimeInfo : public CoreSimulatorObject<CoreDiskImageRuntimeInfoKey> {
public:
    // Only for an object that answers a text for "platformIdentifier".
    static std::optional<CoreDiskImageRuntimeInfo> make(const RtValue& base);

    std::string platformIdentifier() const { return string(Key::platformIdentifier).value_or(""); }
    std::optional<std::string> versionString() const { return string(Key::versionString); }
    std::optional<std::string> buildVersionString() const { return string(Key::buildVersionString); }
    std::optional<RtURL> runtimeBundleURL() const;
    // Nothing without an array; elements that are not texts are skipped.
    std::optional<std::vector<std::string>> supportedArchitectures() const;

private:
    using CoreSimulatorObject::CoreSimulatorObject;
};

// One disk image of an installed runtime. Its identifier is kept as made; every other property
// is read from the framework object when asked.
class CoreDiskImage : public CoreSimulatorObject<CoreDiskImageKey> {
public:
    struct DiskImage { };
    struct LegacyDownload { };
    struct Bundled { };
    struct CryptexDiskImage { };
    struct PatchableCryptexDiskImage { };
    struct Other {
        std::uint64_t rawValue;
        bool operator==(const Other&) const = default;
    };

    // How the image was installed, from the framework's raw kind.
    class Kind {
    public:
        using Value = std::variant<DiskImage, LegacyDownload, Bundled, CryptexDiskImage, PatchableCryptexDiskImage, Other>;
        explicit Kind(std::uint64_t rawKind);
        const Value& value() const { return m_value; }
        std::string displayName() const;
        bool operator==(const Kind& other) const { return displayName() == other.displayName(); }

    private:
        Value m_value;
    };

    // Only for an object whose identifier's opaque value parses as a UUID.
    static std::optional<CoreDiskImage> make(const RtValue& base);

    const UUID& id() const { return m_id; }
    const CoreDiskImageIdentifier& identifier() const { return m_identifier; }

    std::optional<RtURL> imageURL() const;
    std::optional<bool> deletable() const { return boolean(Key::deletable); }
    std::optional<std::int64_t> sizeBytes() const { return integer(Key::sizeBytes); }
    // A missing kind reads as all bits set, which is `Other` with that number.
    Kind imageKind() const;
    std::optional<CoreDiskImageRuntimeInfo> runtimeInfo() const;

private:
    CoreDiskImage(RtObject base, UUID id, CoreDiskImageIdentifier identifier);

    UUID m_id;
    CoreDiskImageIdentifier m_identifier;
};

// The framework's shared disk-image manager. Every creation points the one shared framework
// object at its developer directory, so the latest creation decides for all holders.
// Used on CoreSimulatorActor.
class CoreDiskImageManager : public CoreSimulatorObject<CoreDiskImageManagerKey> {
public:
    static Task<std::shared_ptr<CoreDiskImageManager>> make(std::string developerDirectory, std::stop_token stop = {});
    static Task<std::shared_ptr<CoreDiskImageManager>> forActiveDeveloperDirectory(std::stop_token stop = {});

    // In the order the framework's dictionary yields them; objects without a UUID identifier
    // are left out. Fails with failedToListRuntimes when no dictionary is delivered.
    Task<std::vector<CoreDiskImage>> listDiskImages(std::stop_token stop = {}) const;
    // Nothing when no listed image has the identifier.
    Task<std::optional<CoreDiskImage>> diskImage(UUID id, std::stop_token stop = {}) const;
    // Purges the image's downloaded asset too.
    Task<> deleteDiskImage(CoreDiskImage image, std::stop_token stop = {}) const;

    using CoreSimulatorObject::CoreSimulatorObject;
};

} // namespace vorlix
