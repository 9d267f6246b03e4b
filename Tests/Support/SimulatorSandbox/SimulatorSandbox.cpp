#include "Support/SimulatorSandbox/SimulatorSandbox.h"

#include "Base/Process/Process.h"
#include "Platform/ObjectRuntime/ObjectRuntime.h"
#include "StandIns/SimFrameworks/StandInFrameworks.h"
#include "Support/AwaitTask.h"
#include "Support/TemporaryHome.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace vorlix::test {

SimulatorSandbox::SimulatorSandbox()
    : m_root(temporaryRoot() / "system")
{
    // One sandbox at a time per test; a later one starts from a fresh tree.
    std::filesystem::remove_all(m_root);
    std::filesystem::create_directories(m_root);
    setVariable("VORLIX_SYSTEM_ROOT", m_root.string());
    // The tools must find their developer folder in this tree, never the caller's.
    setVariable("DEVELOPER_DIR", "");
    ::unsetenv("DEVELOPER_DIR");
    const char* path = std::getenv("PATH");
    setVariable("PATH", (m_root / "usr" / "bin").string() + (path ? ":" + std::string(path) : ""));
    const auto result = awaitTask(Process::run({ .arguments = { toolPath().string(), "install-system", m_root.string() } }));
    if (!result.status.isSuccess())
        throw std::runtime_error("install-system failed: " + result.standardError);
    // Every test starts with its frameworks defined and none loaded, and no faults.
    ObjectRuntime::reset();
    registerStandInFrameworks();
}

SimulatorSandbox::~SimulatorSandbox()
{
    ObjectRuntime::reset();
    for (const auto& [name, value] : m_savedVariables) {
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

void SimulatorSandbox::setVariable(const char* name, const std::string& value)
{
    if (!m_savedVariables.contains(name)) {
        const char* old = std::getenv(name);
        m_savedVariables[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    ::setenv(name, value.c_str(), 1);
}

void SimulatorSandbox::setFaults(const JSON& plan)
{
    const auto file = m_root / "faults.json";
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
    std::ifstream in(m_tracePath);
    for (std::string line; std::getline(in, line);)
        lines.push_back(JSON::parse(line));
    return lines;
}

} // namespace vorlix::test
