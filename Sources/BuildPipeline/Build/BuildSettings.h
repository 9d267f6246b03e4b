#pragma once

#include <string>
#include <variant>

namespace vorlix {

// What a build request asks for. For now the one part the argument list reads: where the
// built app is going to run.
struct BuildSettings {
    struct Destination {
        struct Device {
            std::string udid;
            bool operator==(const Device&) const = default;
        };
        struct Simulator {
            bool operator==(const Simulator&) const = default;
        };
        struct MacOS {
            bool operator==(const MacOS&) const = default;
        };
        std::variant<Device, Simulator, MacOS> value;

        static Destination device(std::string udid) { return { Device { std::move(udid) } }; }
        static Destination simulator() { return { Simulator {} }; }
        static Destination macOS() { return { MacOS {} }; }
        bool operator==(const Destination&) const = default;
    };
};

} // namespace vorlix
