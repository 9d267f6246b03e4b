#pragma once

#include "Simulator/Models/Device.h"

#include <QImage>
#include <QPainterPath>

#include <optional>

namespace vorlix {

// The device a preview slot shows with the bezel drawn around it (the in-process client only).
struct AppServerSimulatorDeviceInfo {
    Device device;
    std::optional<QImage> bezelImage;
    std::optional<QPainterPath> bezelPath;
};

} // namespace vorlix
