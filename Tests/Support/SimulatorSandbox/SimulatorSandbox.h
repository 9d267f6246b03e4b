#pragma once

#include "Base/Async/Clock.h"
#include "Base/JSON/JSONCodec.h"
#include "Simulator/Models/SimulatorHostError.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vorlix::test {

// The details text a simulator error carries, where the bridge's failures put their message.
inline std::optional<std::string> detailsOf(const SimulatorHostError& error)
{
    return error.underlyingError() ? error.underlyingError()->internalDetails : std::nullopt;
}

// One test's Apple system, on top of the HOME and XDG folders TemporaryHomeListener gives it:
// VORLIX_SYSTEM_ROOT under the test's root with the stand-in tree installed, PATH with
// "<root>/usr/bin" first, a ManualClock as the current clock, and the stand-in frameworks
// defined with the object runtime (none loaded, no runtime faults: set them with
// ObjectRuntime::setFaults), and an empty device set of its own. Everything it changes in the
// environment is put back when it goes, and every simulated-device process started meanwhile
// is ended by its recorded pid; one that would not end fails the test.
class SimulatorSandbox {
public:
    SimulatorSandbox();
    ~SimulatorSandbox();
    SimulatorSandbox(const SimulatorSandbox&) = delete;
    SimulatorSandbox& operator=(const SimulatorSandbox&) = delete;

    const std::filesystem::path& root() const { return m_root; }
    // An existing, empty device set.
    const std::filesystem::path& deviceSet() const { return m_deviceSet; }
    ManualClock& clock() { return m_clock; }
    // The built stand-in program.
    static std::filesystem::path toolPath();
    static std::filesystem::path runtimePath();
    // The host program of built apps.
    static std::filesystem::path standInAppPath();

    // Ends every simulated-device process this process started, and those of the sandbox's
    // set, by their recorded pids; answers how many would not end.
    static int endRuntimes(const std::filesystem::path& deviceSet);

    // Every boot of the runtime ("iOS 18.2") takes this long on the sandbox's clock.
    void setBootDuration(const std::string& runtime, double seconds);

    // A property list of any format as plistutil, a reader of its own, reads it; null when it
    // cannot.
    static JSON readWithPlistutil(const std::filesystem::path& file);

    // The fault plan the tools read ({"tools": [...]}); replaces any earlier one.
    void setFaults(const JSON& plan);
    // Every tool run from now on appends {"tool", "arguments", "DEVELOPER_DIR"} to a trace.
    void recordInvocations();
    std::vector<JSON> invocations() const;

private:
    void setVariable(const char* name, const std::string& value);

    std::filesystem::path m_root;
    std::filesystem::path m_deviceSet;
    std::filesystem::path m_tracePath;
    std::map<std::string, std::optional<std::string>> m_savedVariables;
    ManualClock m_clock;
    Clock::Override m_clockOverride { m_clock };
};

} // namespace vorlix::test
