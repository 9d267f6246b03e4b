#pragma once

// A fixed catalogue of platform framework module names; each case's raw value is its name.

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

namespace vorlix {

enum class Framework {
    Swift,
    simd,
    Dispatch,
    CoreFoundation,
    Foundation,
    CoreBluetooth,
    CoreLocation,
    CoreMotion,
    ImageIO,
    UniformTypeIdentifiers,
    UserNotifications,
    AudioToolbox,
    CoreGraphics,
    CoreVideo,
    CoreMedia,
    Accessibility,
    Symbols,
    Combine,
    EventKit,
    Contacts,
    CoreImage,
    QuartzCore,
    AVFoundation,
    Speech,
    Vision,
    Photos,
    CoreHaptics,
    DeveloperToolsSupport,
    CoreTransferable,
    FoundationModels,
    WeatherKit,
    UIKit,
    SwiftUI,
    ContactsUI,
    PDFKit,
    MapKit,
    Charts,
    WidgetKit,
    PhotosUI,
    VisionKit,
    WebKit,
    MessageUI,
    AVKit,
};

// Every case, in declaration order.
const std::array<Framework, 43>& allFrameworks();

std::string_view rawValue(Framework framework);
// The case named exactly `text` (case-sensitive, untrimmed), or none.
std::optional<Framework> frameworkFromRawValue(std::string_view text);

} // namespace vorlix

template<>
struct std::hash<vorlix::Framework> {
    std::size_t operator()(vorlix::Framework framework) const noexcept
    {
        return std::hash<std::string_view> {}(vorlix::rawValue(framework));
    }
};
