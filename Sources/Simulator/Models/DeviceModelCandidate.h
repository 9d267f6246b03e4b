#pragma once

#include "Base/JSON/JSONRecord.h"
#include "Foundation/Versions/SemanticVersion.h"
#include "Simulator/Models/Device.h"

#include <compare>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorlix {

// Where a model sits in its product line; ordered from the smallest to the top model.
enum class ModelTier { mini, standard, plus, air, pro, proMax };

ModelTier modelTier(const std::optional<std::string>& modelIdentifier, std::string_view name, Device::Family family);

// A screen diagonal in tenths of an inch, read from a name's "…-inch".
struct DisplaySize {
    std::int64_t tenths = 0;

    static std::optional<DisplaySize> fromModelName(std::string_view modelName);
    auto operator<=>(const DisplaySize&) const = default;
};

// A simulator that could stand for a device model: a device, or a device type.
struct DeviceModelCandidate {
    // The numbers in a model's identifier and name, compared element by element.
    struct ModelVersion {
        std::vector<std::int64_t> components;

        static ModelVersion make(const std::optional<std::string>& modelIdentifier, std::string_view name, Device::Family family);
        bool operator==(const ModelVersion&) const = default;
        // Missing elements read as 0, so lists differing only by trailing zeros are unordered.
        bool operator<(const ModelVersion& other) const;
    };

    std::string name;
    Device::Family family = Device::Family::unknown;
    std::optional<std::string> modelIdentifier;
    std::optional<std::string> runtimeIdentifier;
    std::optional<SemanticVersion> runtimeVersion;
    bool isBooted = false;

    bool operator==(const DeviceModelCandidate&) const = default;
    // The ranking: less ranks first. iPhones, iPads, watches; newer runtime; higher tier; smaller
    // screen; newer generation; running; then names in file-browser order.
    bool operator<(const DeviceModelCandidate& other) const;
    bool operator>(const DeviceModelCandidate& other) const { return other < *this; }
    bool operator<=(const DeviceModelCandidate& other) const { return !(other < *this); }
    bool operator>=(const DeviceModelCandidate& other) const { return !(*this < other); }

    // The model identifier when there is one, else the name.
    const std::string& deduplicationKey() const { return modelIdentifier ? *modelIdentifier : name; }

    // The ranking, stable, keeping the first candidate of every deduplication key.
    static std::vector<DeviceModelCandidate> rankedUnique(std::span<const DeviceModelCandidate> candidates);

    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("name", &DeviceModelCandidate::name),
            jsonField("family", &DeviceModelCandidate::family),
            jsonField("modelIdentifier", &DeviceModelCandidate::modelIdentifier),
            jsonField("runtimeIdentifier", &DeviceModelCandidate::runtimeIdentifier),
            jsonField("runtimeVersion", &DeviceModelCandidate::runtimeVersion),
            jsonField("isBooted", &DeviceModelCandidate::isBooted),
        };
    }
};

// The order a file browser shows names in: letter case ignored, runs of digits by their value.
// (Its own name: the project importer has a function of the same order under the platform's
// name, and the application links both.)
std::weak_ordering localizedNameCompare(std::string_view lhs, std::string_view rhs);

} // namespace vorlix

template<>
struct std::hash<vorlix::DeviceModelCandidate::ModelVersion> {
    std::size_t operator()(const vorlix::DeviceModelCandidate::ModelVersion& version) const noexcept;
};

template<>
struct std::hash<vorlix::DeviceModelCandidate> {
    std::size_t operator()(const vorlix::DeviceModelCandidate& candidate) const noexcept;
};
