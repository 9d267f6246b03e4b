#pragma once

#include "Base/Core/UUID.h"
#include "Base/JSON/JSONCodec.h"
#include "Platform/ObjectRuntime/RtValue.h"

#include <filesystem>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vorlix {

class RtClass;

// Defines the stand-in frameworks' classes with the object runtime: the root classes and the
// bundle class at once, each framework's classes in its module, which a bundle load makes
// visible. Called by the application's entry and by the test fixture; calling it again defines
// the classes anew.
void registerStandInFrameworks();

// A property-list value as the frameworks hand it over, and back (what has no property-list
// form becomes null).
RtValue rtValueFromJSON(const JSON& value);
JSON jsonFromRtValue(const RtValue& value);

namespace standin {
void registerBundleClass();
void registerCoreSimulator();
// The disk-image manager over the tree's runtime records.
void registerDiskImages();
void registerDeviceSets();
// Ends what the device sets of an earlier registration still watch.
void resetDeviceSets();

// The bundles of the installed tree, and their framework objects, by identifier; nothing or
// null when there is none.
std::optional<std::filesystem::path> deviceTypeBundle(const std::filesystem::path& developer, const std::string& identifier);
std::optional<std::filesystem::path> runtimeBundle(const std::string& identifier);
RtObject deviceTypeObject(const std::filesystem::path& developer, const std::string& identifier);
RtObject runtimeObject(const std::string& identifier);
// The runtime profile's boot time in seconds; 0 without one.
double runtimeBootDuration(const std::string& identifier);
RtObject makeDeviceSet(const std::string& path, const std::string& developer);

// The pasteboard framework's classes and the host's general pasteboard.
void registerPasteboard();
// The Mach service of a device's pasteboard listener, and the device a looked-up right of it
// belongs to.
std::string_view pasteboardListenerServiceName();
void notePasteboardListenerPort(std::uint32_t port, const UUID& device);
// The accessibility translator's classes, and the device's accessibility methods (its token,
// its connection and the request messages), which the device class is defined with.
void registerAccessibility();
void addDeviceAccessibility(RtClass& cls);
// SimulatorKit: the legacy HID client and the HID message functions, exported by symbol name.
void registerSimulatorKit();
} // namespace standin

} // namespace vorlix
