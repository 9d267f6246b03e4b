/*
 * Maps framework cases to module names and back through one constant table. rawValue uses a case's
 * numeric value as an index, frameworkFromRawValue scans the names, and allFrameworks copies the
 * cases out in table order. The std::hash specialisation also goes through rawValue, so hashing
 * relies on the same table.
 */
#include "Streaming/BaseInterpreter/Framework.h"

namespace vorlix {

namespace {

struct Entry {
    Framework framework;
    std::string_view name;
};

// Rows must stand in the enum's declaration order, because rawValue finds a row by position:
// Dispatch has value 2, so its row is entries[2].
constexpr Entry entries[] = {
    { Framework::Swift, "Swift" },
    { Framework::simd, "simd" },
    { Framework::Dispatch, "Dispatch" },
    { Framework::CoreFoundation, "CoreFoundation" },
    { Framework::Foundation, "Foundation" },
    { Framework::CoreBluetooth, "CoreBluetooth" },
    { Framework::CoreLocation, "CoreLocation" },
    { Framework::CoreMotion, "CoreMotion" },
    { Framework::ImageIO, "ImageIO" },
    { Framework::UniformTypeIdentifiers, "UniformTypeIdentifiers" },
    { Framework::UserNotifications, "UserNotifications" },
    { Framework::AudioToolbox, "AudioToolbox" },
    { Framework::CoreGraphics, "CoreGraphics" },
    { Framework::CoreVideo, "CoreVideo" },
    { Framework::CoreMedia, "CoreMedia" },
    { Framework::Accessibility, "Accessibility" },
    { Framework::Symbols, "Symbols" },
    { Framework::Combine, "Combine" },
    { Framework::EventKit, "EventKit" },
    { Framework::Contacts, "Contacts" },
    { Framework::CoreImage, "CoreImage" },
    { Framework::QuartzCore, "QuartzCore" },
    { Framework::AVFoundation, "AVFoundation" },
    { Framework::Speech, "Speech" },
    { Framework::Vision, "Vision" },
    { Framework::Photos, "Photos" },
    { Framework::CoreHaptics, "CoreHaptics" },
    { Framework::DeveloperToolsSupport, "DeveloperToolsSupport" },
    { Framework::CoreTransferable, "CoreTransferable" },
    { Framework::FoundationModels, "FoundationModels" },
    { Framework::WeatherKit, "WeatherKit" },
    { Framework::UIKit, "UIKit" },
    { Framework::SwiftUI, "SwiftUI" },
    { Framework::ContactsUI, "ContactsUI" },
    { Framework::PDFKit, "PDFKit" },
    { Framework::MapKit, "MapKit" },
    { Framework::Charts, "Charts" },
    { Framework::WidgetKit, "WidgetKit" },
    { Framework::PhotosUI, "PhotosUI" },
    { Framework::VisionKit, "VisionKit" },
    { Framework::WebKit, "WebKit" },
    { Framework::MessageUI, "MessageUI" },
    { Framework::AVKit, "AVKit" },
};

// Checks the row count only; the order has to be kept by hand. A new case also changes the array
// size in allFrameworks.
static_assert(std::size(entries) == 43);

} // namespace

const std::array<Framework, 43>& allFrameworks()
{
    // Filled once, on the first call; later calls return a reference to the same array.
    static const std::array<Framework, 43> all = [] {
        std::array<Framework, 43> result {};
        for (std::size_t i = 0; i < std::size(entries); ++i)
            result[i] = entries[i].framework;
        return result;
    }();
    return all;
}

// Needs a declared case, as the value becomes the index unchecked. The view points at a string
// literal, so it stays valid for the program's life.
std::string_view rawValue(Framework framework)
{
    return entries[static_cast<std::size_t>(framework)].name;
}

std::optional<Framework> frameworkFromRawValue(std::string_view text)
{
    for (const Entry& entry : entries)
        if (entry.name == text)
            return entry.framework;
    // Reached for an empty or differently cased name too: "uikit" matches no row.
    return std::nullopt;
}

} // namespace vorlix
