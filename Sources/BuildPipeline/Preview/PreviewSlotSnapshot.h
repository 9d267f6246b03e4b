#pragma once

#include "Base/JSON/JSONRecord.h"
#include "BuildPipeline/Preview/DeviceDescriptor.h"
#include "BuildPipeline/Run/RunStatus.h"
#include "Simulator/Display/ContentSizeCategory.h"
#include "Simulator/Display/DeviceOrientation.h"
#include "Simulator/Models/Device.h"
#include "Simulator/Models/SimulatorLoadingInfo.h"
#include "Simulator/Preview/PreviewSlotID.h"

#include <deque>
#include <optional>
#include <string>

namespace vorlix {

// A slot's device log, oldest first. A deque, as the group state drops the oldest line for
// every new one once a slot's log is full.
using DeviceLogLines = std::deque<std::string>;

template<class T>
struct JSONCodec<std::deque<T>> {
    static JSON encode(const std::deque<T>& values, const Encoding& e)
    {
        JSON array = JSON::array();
        for (const T& value : values)
            array.push_back(JSONCodec<T>::encode(value, e));
        return array;
    }
    static std::deque<T> decode(const Decoding& d)
    {
        d.expectArray();
        std::deque<T> values;
        for (std::size_t i = 0; i < d.json().size(); ++i)
            values.push_back(JSONCodec<T>::decode(d.element(i)));
        return values;
    }
};

// Everything a viewer sees of one preview slot at one moment; remote viewers get it as it is.
struct PreviewSlotSnapshot {
    PreviewSlotID id;
    std::string label;
    RunStatus status = RunStatus::idle();
    // Absent while the slot holds no device.
    std::optional<DeviceDescriptor> deviceDescriptor;
    DeviceLogLines deviceLogs;
    bool isWaitingForBoot = false;
    bool isBootDelayed = false;
    bool isNewDevice = false;
    bool hasRenderedFrame = false;
    DeviceOrientation deviceOrientation = DeviceOrientation::portrait;
    // Absent while no text size was applied.
    std::optional<ContentSizeCategory> contentSizeCategory;
    // What the slot's destination targets; stands in for the family while no device is held.
    std::optional<Device::Family> targetFamily;

    bool hasDevice() const { return deviceDescriptor.has_value(); }
    // The held device's family, else the target family, else unknown.
    Device::Family family() const;
    // The overlay a slot view lays over its device, or none.
    std::optional<SimulatorLoadingInfo> loadingInfo() const;

    bool operator==(const PreviewSlotSnapshot&) const = default;

    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("id", &PreviewSlotSnapshot::id),
            jsonField("label", &PreviewSlotSnapshot::label),
            jsonField("status", &PreviewSlotSnapshot::status),
            jsonField("deviceDescriptor", &PreviewSlotSnapshot::deviceDescriptor),
            jsonField("deviceLogs", &PreviewSlotSnapshot::deviceLogs),
            jsonField("isWaitingForBoot", &PreviewSlotSnapshot::isWaitingForBoot),
            jsonField("isBootDelayed", &PreviewSlotSnapshot::isBootDelayed),
            jsonField("isNewDevice", &PreviewSlotSnapshot::isNewDevice),
            jsonField("hasRenderedFrame", &PreviewSlotSnapshot::hasRenderedFrame),
            jsonField("deviceOrientation", &PreviewSlotSnapshot::deviceOrientation),
            jsonField("contentSizeCategory", &PreviewSlotSnapshot::contentSizeCategory),
            jsonField("targetFamily", &PreviewSlotSnapshot::targetFamily),
        };
    }
};

// The orientation a slot shows a device of this descriptor in: iPads lie on their side.
DeviceOrientation defaultOrientation(const std::optional<DeviceDescriptor>& descriptor);

} // namespace vorlix

template<>
struct std::hash<vorlix::DeviceDescriptor> {
    std::size_t operator()(const vorlix::DeviceDescriptor& descriptor) const noexcept;
};

template<>
struct std::hash<vorlix::PreviewSlotSnapshot> {
    std::size_t operator()(const vorlix::PreviewSlotSnapshot& snapshot) const noexcept;
};
