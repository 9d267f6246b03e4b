#pragma once

#include "Base/Core/Data.h"
#include "Base/Core/Error.h"
#include "Simulator/Display/DeviceOrientation.h"

#include <filesystem>

namespace vorlix {

// A captured screen: the PNG file the capture wrote and that file's bytes.
struct SimulatorScreenshot {
    class RotationError : public Error {
    public:
        enum class Case { invalidImageData, failedToCreateContext, failedToCreateImage, failedToEncodePNG };
        explicit RotationError(Case cause) : m_cause(cause) { }
        Case cause() const { return m_cause; }
        std::string description() const override;
        bool operator==(const RotationError& other) const { return m_cause == other.m_cause; }

    private:
        Case m_cause;
    };

    std::filesystem::path url;
    Data data;

    // The picture turned to the orientation the device is shown in; the file is left as taken.
    // Portrait hands back the same bytes without reading them.
    SimulatorScreenshot rotated(DeviceOrientation orientation) const;

    bool operator==(const SimulatorScreenshot&) const = default;
};

} // namespace vorlix
