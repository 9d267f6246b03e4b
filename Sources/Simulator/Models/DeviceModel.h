#pragma once

#include "Base/JSON/JSONRecord.h"
#include "Simulator/Models/Device.h"

#include <string>

namespace vorlix {

// One kind of simulator a person can pick to run an app on, represented by one existing device.
struct DeviceModel {
    Device::ID id;
    std::string name;
    Device::Family family = Device::Family::unknown;

    bool operator==(const DeviceModel&) const = default;

    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("id", &DeviceModel::id),
            jsonField("name", &DeviceModel::name),
            jsonField("family", &DeviceModel::family),
        };
    }
};

} // namespace vorlix

template<>
struct std::hash<vorlix::DeviceModel> {
    std::size_t operator()(const vorlix::DeviceModel& model) const noexcept;
};
