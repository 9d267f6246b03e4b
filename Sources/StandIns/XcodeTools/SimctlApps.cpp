/*
 * Carries out the app commands on a booted device. Install works through the device store, whereas
 * launch and terminate open a connection to the running device, send a JSON request and judge the
 * reply by its "type". Each command returns either an exit status or an error for the caller to
 * print; only the usage text, the launch report and the app's console are written here. A launch
 * with a console keeps the process busy, copying terminal output until that terminal ends.
 */
#include "StandIns/XcodeTools/SimctlApps.h"

#include "StandIns/DeviceSetStore/InstalledApps.h"
#include "StandIns/SimFrameworks/DeviceLifecycle.h"
#include "StandIns/SimRuntime/RuntimeControl.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <unistd.h>

// POSIX has the program declare this variable itself.
extern char** environ;

namespace vorlix {

namespace {

namespace rc = standin::runtimecontrol;
using namespace std::chrono_literals;
using Outcome = std::variant<int, RtError>;

constexpr int usageStatus = 64;
constexpr std::string_view childPrefix = "SIMCTL_CHILD_";

RtError simError(std::int64_t code, std::string description)
{
    return RtError(std::string(standin::simErrorDomain), code, std::move(description));
}

int usage()
{
    std::fputs("usage: simctl install UDID APP | launch [--console-pty] UDID BUNDLE [ARGS...] | terminate UDID BUNDLE\n", stderr);
    return usageStatus;
}

// The booted device a UDID names, or why not.
std::variant<UUID, RtError> bootedDevice(const standin::DeviceSetStore& store, const std::string& text)
{
    const auto udid = UUID::fromString(text);
    // The store is asked only when the text parsed, so a record implies a UDID and the dereference
    // at the end is valid. An unknown device gives 404, a known one that is not booted gives 405
    // with its state.
    const auto record = udid ? store.device(*udid) : std::nullopt;
    if (!record)
        return simError(404, "Invalid device: " + text);
    if (const auto state = store.effectiveState(*record); state != standin::DeviceSetStore::booted)
        return simError(405, "Unable to lookup in current state: " + standin::stateName(state));
    return *udid;
}

// A connection to the running device a UDID names, or why not.
std::variant<rc::Connection, RtError> connect(const standin::DeviceSetStore& store, const std::string& text)
{
    const auto device = bootedDevice(store, text);
    if (const auto* refused = std::get_if<RtError>(&device))
        return *refused;
    const UUID udid = std::get<UUID>(device);
    // Tried only after the state check, so a device that is shut down is reported by its state and
    // not as one that fails to answer.
    if (auto connection = rc::Connection::open(udid, rc::answerTimeout))
        return std::move(*connection);
    return simError(1, "The simulated device " + udid.uuidString() + " does not answer.");
}

// Takes the error from the device's reply, with a default for each field it leaves out: the
// simulator domain, code 1 and a general description.
RtError errorOf(const JSON& answer)
{
    return RtError(answer.value("domain", std::string(standin::simErrorDomain)), answer.value("code", std::int64_t(1)),
        answer.value("description", std::string("The simulated device refused the request.")));
}

// A write may take only part of the bytes: if 4 of 10 go out, the loop continues with the other 6.
// An interrupted call is repeated; on other failures the rest is dropped without a report, so
// callers cannot tell.
void writeAll(int fd, const char* bytes, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
}

Outcome install(const standin::DeviceSetStore& store, const std::vector<std::string>& arguments)
{
    if (arguments.size() != 2)
        return usage();
    const auto device = bootedDevice(store, arguments[0]);
    if (const auto* refused = std::get_if<RtError>(&device))
        return *refused;
    const auto installed = standin::installApp(store, std::get<UUID>(device), arguments[1]);
    if (const auto* refused = std::get_if<standin::InstallRefusal>(&installed))
        return simError(22, "Failed to install the requested application\n" + refused->reason);
    return 0;
}

Outcome launch(const standin::DeviceSetStore& store, std::vector<std::string> arguments)
{
    bool console = false;
    if (!arguments.empty() && arguments[0] == "--console-pty") {
        console = true;
        arguments.erase(arguments.begin());
    }
    // Counted after the option is removed, so both forms need a UDID and a bundle. A leading dash
    // here means an option this command does not know, which gets the usage text and is not looked
    // up as a device.
    if (arguments.size() < 2 || arguments[0].starts_with("-"))
        return usage();
    auto connection = connect(store, arguments[0]);
    if (const auto* refused = std::get_if<RtError>(&connection))
        return *refused;
    // A reference into the argument list, which must therefore not be changed from here on.
    const std::string& identifier = arguments[1];
    JSON environment = JSON::object();
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text = *entry;
        const auto equals = text.find('=');
        // Passes on only prefixed variables, with the prefix cut off: SIMCTL_CHILD_MODE=a=b
        // becomes MODE with the value a=b, as the first equals sign divides them. The prefix is 13
        // characters, so an equals sign at index 13 would mean an empty name and is skipped.
        if (text.starts_with(childPrefix) && equals != std::string_view::npos && equals > childPrefix.size())
            environment[std::string(text.substr(childPrefix.size(), equals - childPrefix.size()))] = std::string(text.substr(equals + 1));
    }
    const JSON request { { "type", "launch" }, { "bundleIdentifier", identifier },
        { "arguments", std::vector<std::string>(arguments.begin() + 2, arguments.end()) }, { "environment", environment },
        { "console", console } };
    const auto& channel = std::get<rc::Connection>(connection);
    UniqueFd master;
    // The reply may bring the console's descriptor with it, which lands in master. A failed send
    // and a missing reply both leave the answer empty and give the same error.
    const auto answer = channel.send(request) ? rc::receiveWithDescriptor(channel.descriptor(), rc::answerTimeout, master) : std::nullopt;
    if (!answer)
        return simError(1, "The simulated device did not answer the launch of \"" + identifier + "\".");
    if (answer->value("type", "") != "launched")
        return errorOf(*answer);
    // Written before any console output, so the first line a reader gets is the bundle and process
    // identifier, such as "com.example.app: 123". It appears even when the console then turns out
    // to be missing.
    const std::string report = identifier + ": " + std::to_string(answer->value("pid", 0)) + "\n";
    writeAll(STDOUT_FILENO, report.data(), report.size());
    if (!console)
        return 0;
    if (!master)
        return simError(1, "The simulated device gave no console for \"" + identifier + "\".");
    // The console until the app lets go of it: end of file, or EIO once its terminal is closed.
    std::array<char, 65536> buffer;
    for (;;) {
        const ssize_t got = ::read(master.get(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        writeAll(STDOUT_FILENO, buffer.data(), static_cast<std::size_t>(got));
    }
    // Success means that the app was launched; how it ended is not part of the status.
    return 0;
}

Outcome terminate(const standin::DeviceSetStore& store, const std::vector<std::string>& arguments)
{
    if (arguments.size() != 2)
        return usage();
    auto connection = connect(store, arguments[0]);
    if (const auto* refused = std::get_if<RtError>(&connection))
        return *refused;
    // No descriptor is expected back here, so the connection's plain request and reply call is
    // enough.
    const auto answer = std::get<rc::Connection>(connection)
                            .request({ { "type", "terminate" }, { "bundleIdentifier", arguments[1] } }, rc::answerTimeout);
    if (!answer)
        return simError(1, "The simulated device did not answer.");
    if (answer->value("type", "") != "ok")
        return errorOf(*answer);
    return 0;
}

} // namespace

std::optional<Outcome> simctlAppCommand(
    const standin::DeviceSetStore& store, const std::string& command, const std::vector<std::string>& arguments)
{
    if (command == "install")
        return install(store, arguments);
    if (command == "launch")
        return launch(store, arguments);
    if (command == "terminate")
        return terminate(store, arguments);
    // Tells the caller that the name is not one of these commands. A known command with wrong
    // arguments returns the usage status instead, so the two cases stay apart.
    return std::nullopt;
}

} // namespace vorlix
