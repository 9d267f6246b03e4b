#pragma once

#include "Base/JSON/JSONRecord.h"
#include "Simulator/Models/Device.h"

#include <optional>
#include <string>

namespace vorlix {

// Everything a view needs to title a slot and draw its device without reaching the device:
// identity, names, family and screen geometry. Travels to remote viewers inside slot events.
struct DeviceDescriptor {
    std::string id;
    std::string name;
    std::optional<std::string> runtimeName;
    // The family's raw text, kept as it came; deviceFamily() reads it.
    std::string family;
    // A fraction of the screen's shorter side.
    std::optional<double> screenCornerRadius;
    // Width over height in portrait.
    std::optional<double> screenAspectRatio;
    // The bezel's outline in the path text of VectorPath.
    std::optional<std::string> screenBezelPath;

    // The family text lower-cased; unknown when it names none.
    Device::Family deviceFamily() const;

    bool operator==(const DeviceDescriptor&) const = default;

    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("id", &DeviceDescriptor::id),
            jsonField("name", &DeviceDescriptor::name),
            jsonField("runtimeName", &DeviceDescriptor::runtimeName),
            jsonField("family", &DeviceDescriptor::family),
            jsonField("screenCornerRadius", &DeviceDescriptor::screenCornerRadius),
            jsonField("screenAspectRatio", &DeviceDescriptor::screenAspectRatio),
            jsonField("screenBezelPath", &DeviceDescriptor::screenBezelPath),
        };
    }
};

} // namespace vorlix
