#include "Support/SimulatorSandbox/SimulatorSandbox.h"

#include "Base/Process/Process.h"
#include "Foundation/PropertyList/PropertyList.h"
#include "Foundation/PropertyList/PropertyListFile.h"
#include "StandIns/XcodeTools/PropertyListWriter.h"
#include "Platform/ObjectRuntime/ObjectRuntime.h"
#include "StandIns/DeviceSetStore/DeviceSetStore.h"
#include "StandIns/SimFrameworks/SimulatorStandIn.h"
#include "StandIns/SimFrameworks/StandInFrameworks.h"
#include "Support/AwaitTask.h"
#include "Support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace vorlix::test {

SimulatorSandbox::SimulatorSandbox()
    : m_root(temporaryRoot() / "system")
    , m_deviceSet(temporaryRoot() / "DeviceSet")
{
    // One sandbox at a time per test; a later one starts from a fresh tree.
    std::filesystem::remove_all(m_root);
    std::filesystem::create_directories(m_root);
    // setVariable runs here only to save the caller's value for the destructor; a bare unsetenv
    // would lose it. The variable must end up absent, not empty.
    setVariable("VORLIX_SYSTEM_ROOT", m_root.string());
    // The tools must find their developer folder in this tree, never the caller's.
    setVariable("DEVELOPER_DIR", "");
    ::unsetenv("DEVELOPER_DIR");
    const char* path = std::getenv("PATH");
    // The colon is added only when PATH was set, because an empty entry at the end of PATH means
    // the current directory.
    setVariable("PATH", (m_root / "usr" / "bin").string() + (path ? ":" + std::string(path) : ""));
    const auto result = awaitTask(Process::run({ .arguments = { toolPath().string(), "install-system", m_root.string() } }));
    if (!result.status.isSuccess())
        throw std::runtime_error("install-system failed: " + result.standardError);
    // Every test starts with its frameworks defined and none loaded, and no faults.
    ObjectRuntime::reset();
    SimulatorStandIn::configure({ .clock = &m_clock, .runtimeProgram = runtimePath() });
    registerStandInFrameworks();
    std::filesystem::create_directories(m_deviceSet);
}

SimulatorSandbox::~SimulatorSandbox()
{
    // The watches of the sets go first, so no notification is made of the runtimes' ends.
    registerStandInFrameworks();
    const int left = endRuntimes(m_deviceSet);
    if (left > 0)
        ADD_FAILURE() << left << " simulated-device process(es) would not end";
    // The configuration holds the address of m_clock, so it is replaced while that member still
    // exists.
    SimulatorStandIn::configure({});
    ObjectRuntime::reset();
    for (const auto& [name, value] : m_savedVariables) {
        // An empty optional means the variable was unset before the sandbox, so it is removed
        // instead of being set to an empty string.
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
}

std::filesystem::path SimulatorSandbox::toolPath()
{
    return VORLIX_XCODE_TOOLS;
}

std::filesystem::path SimulatorSandbox::runtimePath()
{
    return VORLIX_SIMRUNTIME;
}

std::filesystem::path SimulatorSandbox::standInAppPath()
{
    return VORLIX_STANDIN_APP;
}

int SimulatorSandbox::endRuntimes(const std::filesystem::path& deviceSet)
{
    // A device can be listed twice, once as started by this process and once from the sandbox's
    // set. If the first pass ended it, the second finds it dead and sends no signal.
    std::vector<std::pair<std::filesystem::path, UUID>> runtimes;
    for (const auto& started : SimulatorStandIn::startedRuntimes())
        runtimes.emplace_back(started.set, started.udid);
    const standin::DeviceSetStore sandboxSet(deviceSet);
    for (const auto& record : sandboxSet.devices())
        runtimes.emplace_back(deviceSet, record.udid);
    int left = 0;
    for (const auto& [set, udid] : runtimes) {
        const standin::DeviceSetStore store(set);
        // Only a pid whose process still holds the device's lock is signalled: never a reused one.
        for (const int signal : { SIGTERM, SIGKILL }) {
            // Checked before each signal: a runtime that goes on SIGTERM never gets SIGKILL. One
            // that ignores both is given 3 s after each, about 6 s in all, and is then counted in
            // left.
            if (!store.isRuntimeAlive(udid))
                break;
            if (const auto pid = store.runtimePid(udid))
                ::kill(*pid, signal);
            spinUntil([&] { return !store.isRuntimeAlive(udid); }, std::chrono::seconds(3));
        }
        if (store.isRuntimeAlive(udid))
            ++left;
    }
    return left;
}

void SimulatorSandbox::setVariable(const char* name, const std::string& value)
{
    // Only the first change saves the old value. If setFaults runs twice with its variable unset
    // at first, the second call must not record the first call's path as the value to restore.
    if (!m_savedVariables.contains(name)) {
        const char* old = std::getenv(name);
        m_savedVariables[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    ::setenv(name, value.c_str(), 1);
}

void SimulatorSandbox::setFaults(const JSON& plan)
{
    const auto file = m_root / "faults.json";
    // The temporary stream closes at the end of this statement, so the plan is fully written
    // before the variable names it.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << plan.dump();
    setVariable("VORLIX_SIMULATOR_FAULTS", file.string());
}

void SimulatorSandbox::recordInvocations()
{
    m_tracePath = m_root / "invocations.jsonl";
    setVariable("VORLIX_XCODE_TOOLS_TRACE", m_tracePath.string());
}

std::vector<JSON> SimulatorSandbox::invocations() const
{
    std::vector<JSON> lines;
    // Without recordInvocations, or before a tool has written the trace, the file does not open
    // and the result is empty.
    std::ifstream in(m_tracePath);
    for (std::string line; std::getline(in, line);)
        lines.push_back(JSON::parse(line));
    return lines;
}

void SimulatorSandbox::setBootDuration(const std::string& runtime, double seconds)
{
    const std::filesystem::path profile
        = m_root / "Library/Developer/CoreSimulator/Profiles/Runtimes" / (runtime + ".simruntime") / "Contents/Resources/profile.plist";
    const auto values = readPropertyListFile(profile);
    if (!values)
        throw std::runtime_error("no runtime profile at " + profile.string());
    // The whole profile is copied and one key replaced, so its other values survive the rewrite as
    // XML.
    JSON changed = *values;
    changed["bootDuration"] = seconds;
    std::ofstream(profile, std::ios::trunc) << propertyListXML(changed);
}

JSON SimulatorSandbox::readWithPlistutil(const std::filesystem::path& file)
{
    const auto result = Process::runBlocking({ .arguments = { "plistutil", "-i", file.string(), "-f", "xml" } });
    if (!result.status.isSuccess())
        return nullptr;
    const std::string& xml = result.standardOutput;
    try {
        // Output that does not parse gives null just as a failed run does; exceptions of other
        // types pass through to the caller.
        return propertyListToJSON(Data(xml.begin(), xml.end()));
    } catch (const PropertyListError&) {
        return nullptr;
    }
}

} // namespace vorlix::test
