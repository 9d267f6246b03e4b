#pragma once

#include "Base/Files/UniqueFd.h"
#include "StandIns/DeviceSetStore/DeviceSetStore.h"
#include "StandIns/SimRuntime/RuntimeDisplay.h"

#include <filesystem>

#include <map>
#include <optional>
#include <string>
#include <sys/types.h>

namespace vorlix::standin {

// The apps a simulated device runs. Answers "launch" with {"type": "launched", "pid"} (the
// console's pty master passed along when "console" was asked for) or an error in the
// framework's form, and "terminate" by the bundle identifier. Every app ends with the device.
class AppProcesses {
public:
    AppProcesses(const DeviceSetStore& store, const UUID& udid) : m_store(store), m_udid(udid) { }
    ~AppProcesses() { endAll(); }
    AppProcesses(const AppProcesses&) = delete;
    AppProcesses& operator=(const AppProcesses&) = delete;

    static bool handles(const std::string& messageType) { return messageType == "launch" || messageType == "terminate"; }
    // False ends the connection.
    bool handle(int socket, const JSON& message);
    // Collects the apps that have ended.
    void reap();
    void endAll();

    // Hands one input event (a line of JSON) to the app in front, the one launched last that
    // still runs and was not sent home. An app that does not keep up loses the event.
    void forwardInput(const std::string& event);
    // The home button: no app is in front until the next launch.
    void leaveForeground() { m_foreground.reset(); }
    // What the app in front shows; none when no app is.
    std::optional<RuntimeDisplay::AppScreen> foregroundScreen() const;

    // What a launched app finds in its environment: the descriptor its input arrives on, and the
    // file it reports each event to, one line each.
    static constexpr std::string_view inputDescriptorVariable = "VORLIX_STANDIN_INPUT_FD";
    static constexpr std::string_view inputReportVariable = "VORLIX_STANDIN_INPUT_REPORT";
    static constexpr int inputDescriptor = 3;
    // Where an app of the device reports its input: "<device>/data/tmp/StandInInput/<bundle>.log".
    static std::filesystem::path inputReportPath(const DeviceSetStore& store, const UUID& udid, const std::string& bundleIdentifier);

private:
    bool launch(int socket, const JSON& message);
    bool terminate(int socket, const JSON& message);

    const DeviceSetStore& m_store;
    UUID m_udid;
    struct Running {
        std::string bundleIdentifier;
        // The write end of the app's input.
        UniqueFd input;
        RuntimeDisplay::AppScreen screen;
    };
    // Running apps by pid.
    std::map<pid_t, Running> m_running;
    std::optional<pid_t> m_foreground;
};

} // namespace vorlix::standin
