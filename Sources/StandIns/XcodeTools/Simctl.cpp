/*
 * Runs one simctl command against a device set: it takes an optional leading set path, opens the
 * store on it and picks the command by name and argument count. Commands that name a device go
 * through one helper, which resolves a UDID or "all" and applies an action to each device until
 * one fails. Failures, thrown or returned, end in the same message on standard error with status
 * 1, while a command line that fits nothing gets the usage text and status 64. Install, launch and
 * terminate are handed on to the app commands.
 */
#include "StandIns/SimFrameworks/DeviceIO.h"
#include "StandIns/SimFrameworks/DeviceLifecycle.h"
#include "StandIns/SimFrameworks/StandInFrameworks.h"
#include "StandIns/XcodeTools/SimctlApps.h"
#include "StandIns/XcodeTools/XcodeTools.h"

#include <cstdio>
#include <map>

namespace vorlix {

namespace {

namespace fs = std::filesystem;
using standin::DeviceSetStore;

constexpr int usageStatus = 64;
constexpr int simErrorStatus = 1;

int usage()
{
    std::fputs("usage: simctl [--set PATH] list [-j] | create NAME TYPE RUNTIME | delete UDID|all | boot UDID | shutdown UDID|all\n", stderr);
    return usageStatus;
}

// The form every failure of the framework takes on standard error.
int failWith(const RtError& error)
{
    const std::string text = "An error was encountered processing the command (domain=" + error.domain() + ", code="
        + std::to_string(error.code()) + "):\n" + error.description() + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
    return simErrorStatus;
}

// Puts a failure found here under the simulator error domain, so it prints in the same form as one
// the framework returned.
int failWith(std::int64_t code, const std::string& message)
{
    return failWith(RtError(std::string(standin::simErrorDomain), code, message));
}

// A UDID as the command line gives it; nothing else names a device folder.
std::optional<UUID> deviceIn(const DeviceSetStore& store, const std::string& text)
{
    const auto udid = UUID::fromString(text);
    // The text must parse as a UUID and the store must hold that device; either failure gives
    // nothing, which the caller reports as an invalid device.
    return udid && store.device(*udid) ? udid : std::nullopt;
}

int list(const DeviceSetStore& store, bool json)
{
    // The map orders the groups by runtime identifier, while devices of one runtime keep the
    // store's order. Both output forms are built from it, so they agree on the order.
    std::map<std::string, std::vector<DeviceSetStore::DeviceRecord>> byRuntime;
    for (auto& record : store.devices())
        byRuntime[record.runtime].push_back(record);
    if (json) {
        JSON devices = JSON::object();
        for (const auto& [runtime, records] : byRuntime) {
            JSON entries = JSON::array();
            for (const auto& record : records)
                entries.push_back({ { "udid", record.udid.uuidString() }, { "name", record.name },
                    { "state", standin::stateName(store.effectiveState(record)) }, { "deviceTypeIdentifier", record.deviceType },
                    { "dataPath", (store.deviceFolder(record.udid) / "data").string() },
                    { "isAvailable", standin::runtimeBundle(record.runtime).has_value() } });
            // A runtime with no devices has no key, since the groups come from the device records.
            // With no devices at all, "devices" is an empty object.
            devices[runtime] = std::move(entries);
        }
        const std::string text = JSON { { "devices", devices } }.dump(2) + "\n";
        std::fwrite(text.data(), 1, text.size(), stdout);
        return 0;
    }
    std::string text = "== Devices ==\n";
    for (const auto& [runtime, records] : byRuntime) {
        text += "-- " + runtime + " --\n";
        for (const auto& record : records)
            text += "    " + record.name + " (" + record.udid.uuidString() + ") (" + standin::stateName(store.effectiveState(record)) + ")\n";
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}

int create(const DeviceSetStore& store, const std::vector<std::string>& arguments)
{
    if (arguments.size() != 3)
        return usage();
    const auto developer = activeDeveloperDirectory();
    // Both identifiers are checked before the store is asked to create anything, so a refused type
    // or runtime leaves no device behind. Without an active developer directory, every device type
    // is refused as invalid.
    if (!developer || !standin::deviceTypeBundle(*developer, arguments[1]))
        return failWith(2, "Invalid device type: " + arguments[1]);
    if (!standin::runtimeBundle(arguments[2]))
        return failWith(2, "Invalid runtime: " + arguments[2]);
    const auto record = store.createDevice(arguments[0], arguments[1], arguments[2]);
    std::printf("%s\n", record.udid.uuidString().c_str());
    return 0;
}

// Each named device, or every device for "all".
template<typename Each>
int forDevices(const DeviceSetStore& store, const std::string& which, Each each)
{
    // The UDIDs are gathered before the first action runs, because an action such as delete
    // changes the very set being listed. "all" on an empty set runs nothing and succeeds.
    std::vector<UUID> udids;
    if (which == "all") {
        for (const auto& record : store.devices())
            udids.push_back(record.udid);
    } else if (const auto udid = deviceIn(store, which)) {
        udids.push_back(*udid);
    } else {
        return failWith(404, "Invalid device: " + which);
    }
    // The first error ends the run and what was done before it stays done: if the second of three
    // devices fails, the first keeps its change and the third is not tried.
    for (const UUID& udid : udids)
        if (auto error = each(udid))
            return failWith(*error);
    return 0;
}

} // namespace

int simctl(std::vector<std::string> arguments)
{
    fs::path set = xcodeDeviceSet();
    // The option counts only in first place and with a path after it. A lone "--set" is taken for
    // the command name, matches nothing and ends in the usage text.
    if (arguments.size() >= 2 && arguments[0] == "--set") {
        set = arguments[1];
        arguments.erase(arguments.begin(), arguments.begin() + 2);
    }
    if (arguments.empty())
        return usage();
    const DeviceSetStore store(set);
    const std::string command = arguments[0];
    const std::vector<std::string> rest(arguments.begin() + 1, arguments.end());
    // An empty callback for the boot and shutdown calls, as this tool has nothing to do when they
    // invoke it.
    const auto nothing = [] { };
    try {
        if (command == "list" && (rest.empty() || rest == std::vector<std::string> { "-j" }))
            return list(store, !rest.empty());
        if (command == "create")
            return create(store, rest);
        if (command == "boot" && rest.size() == 1)
            return forDevices(store, rest[0], [&](const UUID& udid) { return standin::bootDevice(store, udid, JSON::object(), nothing); });
        if (command == "shutdown" && rest.size() == 1)
            return forDevices(store, rest[0], [&](const UUID& udid) -> std::optional<RtError> {
                // "all" leaves what is not running alone.
                if (rest[0] == "all" && !standin::isBooted(store, udid))
                    return std::nullopt;
                return standin::shutdownDevice(store, udid, nothing);
            });
        if (command == "io" && rest.size() == 3 && rest[1] == "screenshot")
            return forDevices(store, rest[0], [&](const UUID& udid) -> std::optional<RtError> {
                if (!standin::isBooted(store, udid))
                    return RtError(std::string(standin::simErrorDomain), 405, "Unable to capture a screenshot of a device that is not booted.");
                if (auto failed = standin::captureScreen(udid, rest[2]))
                    return RtError(std::string(standin::simErrorDomain), 1, *failed);
                return std::nullopt;
            });
        if (command == "delete" && rest.size() == 1)
            return forDevices(store, rest[0], [&](const UUID& udid) -> std::optional<RtError> {
                // With "all", a booted device stops the deletion at that point; the ones before it
                // are already gone.
                if (standin::isBooted(store, udid))
                    return RtError(std::string(standin::simErrorDomain), 405, "Unable to delete a device in the current state: Booted");
                store.deleteDevice(udid);
                return std::nullopt;
            });
        // An empty result means the command is not an app command either, and control falls
        // through to the usage text below. Otherwise the variant holds a finished exit status or
        // an error still to be printed.
        if (auto apps = simctlAppCommand(store, command, rest))
            return std::holds_alternative<int>(*apps) ? std::get<int>(*apps) : failWith(std::get<RtError>(*apps));
    } catch (const std::exception& failure) {
        // Covers the store as well as the commands' own work: what they throw becomes an ordinary
        // simctl error with code 1.
        return failWith(1, failure.what());
    }
    return usage();
}

} // namespace vorlix
