#include "StandIns/XcodeTools/Devicectl.h"

#include "Base/Core/Data.h"
#include "Base/Files/PathSafety.h"
#include "Base/Files/SystemPaths.h"
#include "Base/JSON/JSONCodec.h"
#include "Base/Process/ProcessError.h"
#include "Base/Process/UnsupervisedChild.h"
#include "Foundation/PropertyList/PropertyList.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

namespace vorlix {

namespace {

namespace fs = std::filesystem;

constexpr int usageStatus = 64;
constexpr int failureStatus = 1;

int fail(const std::string& text, int status)
{
    const std::string line = "ERROR: " + text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    return status;
}

std::optional<JSON> readJSON(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    const JSON value = JSON::parse(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), nullptr, false);
    return value.is_discarded() ? std::nullopt : std::optional<JSON>(value);
}

void writeJSON(const fs::path& file, const JSON& value)
{
    std::ofstream(file, std::ios::binary | std::ios::trunc) << value.dump(2);
}

JSON devices()
{
    const auto list = readJSON(SystemPaths::path(std::string(devicesPath)));
    return list && list->is_array() ? *list : JSON::array();
}

std::optional<JSON> deviceNamed(const std::string& id)
{
    for (const JSON& device : devices())
        if (device.value("identifier", "") == id || device.value("udid", "") == id)
            return device;
    return std::nullopt;
}

fs::path deviceFolder(const JSON& device)
{
    return SystemPaths::path(std::string(devicesPath)).parent_path() / device.value("identifier", "unknown");
}

// The value after the option, if it is there.
std::optional<std::string> option(const std::vector<std::string>& arguments, std::string_view name)
{
    for (std::size_t i = 0; i + 1 < arguments.size(); ++i)
        if (arguments[i] == name)
            return arguments[i + 1];
    return std::nullopt;
}

JSON failureResult(const std::string& domain, int code, const std::string& message)
{
    JSON error = JSON::object();
    error["domain"] = domain;
    error["code"] = code;
    error["userInfo"] = JSON::object();
    error["userInfo"]["NSLocalizedDescription"] = message;
    JSON result = JSON::object();
    result["error"] = std::move(error);
    return result;
}

// As the tool reports a launch refused by a locked device: its own error, the launch services'
// one beneath.
JSON lockedResult()
{
    JSON launchServices = failureResult("FBSOpenApplicationErrorDomain", 7, "The device is locked.")["error"];
    JSON result = failureResult("com.apple.dt.CoreDeviceError", 10002, "The application failed to launch.");
    result["error"]["userInfo"]["NSUnderlyingError"] = JSON::object();
    result["error"]["userInfo"]["NSUnderlyingError"]["error"] = std::move(launchServices);
    return result;
}

int listDevices(const std::vector<std::string>& arguments)
{
    auto output = option(arguments, "--json-output");
    if (!output)
        output = option(arguments, "-j");
    if (!output)
        return fail("usage: devicectl list devices --json-output FILE", usageStatus);
    JSON listed = JSON::array();
    for (const JSON& device : devices()) {
        JSON connection = JSON::object();
        if (device.contains("tunnelState"))
            connection["tunnelState"] = device["tunnelState"];
        if (device.contains("hostnames"))
            connection["localHostnames"] = device["hostnames"];
        JSON hardware = JSON::object();
        for (const char* key : { "deviceType", "marketingName", "udid" })
            if (device.contains(key))
                hardware[key] = device[key];
        listed.push_back(
            { { "identifier", device.value("identifier", "") }, { "deviceProperties", { { "name", device.value("name", "") } } },
                { "connectionProperties", connection }, { "hardwareProperties", hardware } });
    }
    writeJSON(*output, { { "info", { { "outcome", "success" } } }, { "result", { { "devices", listed } } } });
    return 0;
}

int installApp(const std::vector<std::string>& arguments)
{
    const auto id = option(arguments, "--device");
    const auto output = option(arguments, "--json-output");
    if (!id || !output || arguments.size() != 8)
        return fail("usage: devicectl device install app --device ID APP --json-output FILE", usageStatus);
    const fs::path app = arguments[5];
    const auto device = deviceNamed(*id);
    if (!device) {
        writeJSON(*output, failureResult("com.apple.dt.CoreDeviceError", 1000, "No device matched " + *id));
        return fail("No device matched " + *id, failureStatus);
    }
    if (device->value("locked", false)) {
        writeJSON(*output, lockedResult());
        return fail("The device is locked.", failureStatus);
    }
    std::ifstream in(app / "Info.plist", std::ios::binary);
    std::optional<JSON> info;
    try {
        if (in)
            info = propertyListToJSON(Data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
    } catch (const std::exception&) { }
    if (!info || !info->is_object() || !(*info)["CFBundleIdentifier"].is_string()
        || !PathSafety::isSingleComponent((*info)["CFBundleIdentifier"].get<std::string>())) {
        writeJSON(*output, failureResult("com.apple.dt.CoreDeviceError", 3002, "The app bundle is not valid."));
        return fail("Failed to install the app on the device: " + app.string() + " has no valid Info.plist.", failureStatus);
    }
    const fs::path installed = deviceFolder(*device) / "Apps" / (*info)["CFBundleIdentifier"].get<std::string>();
    std::error_code error;
    fs::remove_all(installed, error);
    fs::create_directories(installed.parent_path(), error);
    fs::copy(app, installed, fs::copy_options::recursive, error);
    if (error) {
        writeJSON(*output, failureResult("NSPOSIXErrorDomain", error.value(), error.message()));
        return fail("Failed to install the app on the device: " + error.message(), failureStatus);
    }
    writeJSON(*output, { { "info", { { "outcome", "success" } } }, { "result", { { "installedApplications", JSON::array() } } } });
    return 0;
}

int launchApp(const std::vector<std::string>& arguments)
{
    const auto id = option(arguments, "--device");
    const auto output = option(arguments, "--json-output");
    // The bundle identifier is the one argument that no option takes.
    std::optional<std::string> bundle;
    for (std::size_t i = 2; i < arguments.size(); ++i) {
        if (arguments[i] == "--device" || arguments[i] == "--json-output" || arguments[i] == "--environment-variables") {
            ++i;
            continue;
        }
        if (arguments[i] != "--console" && arguments[i] != "launch")
            bundle = arguments[i];
    }
    if (!id || !output || !bundle)
        return fail("usage: devicectl device process launch --device ID BUNDLE --json-output FILE", usageStatus);
    const auto device = deviceNamed(*id);
    if (!device) {
        writeJSON(*output, failureResult("com.apple.dt.CoreDeviceError", 1000, "No device matched " + *id));
        return fail("No device matched " + *id, failureStatus);
    }
    if (device->value("locked", false)) {
        writeJSON(*output, lockedResult());
        return fail("The application failed to launch: the device is locked.", failureStatus);
    }
    const fs::path installed = deviceFolder(*device) / "Apps" / *bundle;
    std::optional<std::string> executable;
    if (PathSafety::isSingleComponent(*bundle)) {
        std::ifstream in(installed / "Info.plist", std::ios::binary);
        try {
            const JSON info = propertyListToJSON(Data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
            if (info.is_object() && info.contains("CFBundleExecutable") && info["CFBundleExecutable"].is_string()
                && PathSafety::isSingleComponent(info["CFBundleExecutable"].get<std::string>()))
                executable = (installed / info["CFBundleExecutable"].get<std::string>()).string();
        } catch (const std::exception&) { }
    }
    if (!executable) {
        writeJSON(*output, failureResult("com.apple.dt.CoreDeviceError", 10002, *bundle + " is not installed."));
        return fail("The application failed to launch: " + *bundle + " is not installed.", failureStatus);
    }
    // The app runs on our own streams, so its console is ours; the variables asked for win over
    // ours of the same name.
    UnsupervisedChild app { .arguments = { *executable }, .environment = Process::Environment::current() };
    if (const auto variables = option(arguments, "--environment-variables")) {
        const JSON parsed = JSON::parse(*variables, nullptr, false);
        if (parsed.is_object())
            for (const auto& [name, value] : parsed.items())
                if (value.is_string())
                    app.environment->set(name, value.get<std::string>());
    }
    std::fflush(stdout);
    pid_t child = -1;
    try {
        child = app.spawn();
    } catch (const ProcessError& failure) {
        const int error = failure.osErrorNumber().value_or(EINVAL);
        writeJSON(*output, failureResult("NSPOSIXErrorDomain", error, std::strerror(error)));
        return fail("The application failed to launch: " + std::string(std::strerror(error)), failureStatus);
    }
    waitForChild(child);
    writeJSON(*output, { { "info", { { "outcome", "success" } } }, { "result", { { "process", { { "processIdentifier", child } } } } } });
    return 0;
}

} // namespace

int devicectl(const std::vector<std::string>& arguments)
{
    if (arguments.size() >= 2 && arguments[0] == "list" && arguments[1] == "devices")
        return listDevices(arguments);
    if (arguments.size() >= 3 && arguments[0] == "device" && arguments[1] == "install" && arguments[2] == "app")
        return installApp(arguments);
    if (arguments.size() >= 3 && arguments[0] == "device" && arguments[1] == "process" && arguments[2] == "launch")
        return launchApp(arguments);
    return fail("devicectl: unsupported arguments", usageStatus);
}

} // namespace vorlix
