#pragma once

#include "StandIns/DeviceSetStore/DeviceSetStore.h"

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

private:
    bool launch(int socket, const JSON& message);
    bool terminate(int socket, const JSON& message);

    const DeviceSetStore& m_store;
    UUID m_udid;
    // Running apps by pid, with their bundle identifiers.
    std::map<pid_t, std::string> m_running;
};

} // namespace vorlix::standin
