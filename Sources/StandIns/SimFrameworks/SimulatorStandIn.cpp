#include "StandIns/SimFrameworks/SimulatorStandIn.h"

#include "StandIns/SimRuntime/RuntimeControl.h"

#include <atomic>
#include <mutex>

namespace vorlix {

namespace {

struct State {
    std::mutex mutex;
    SimulatorStandIn::Configuration configuration;
    std::vector<SimulatorStandIn::StartedRuntime> started;
    std::atomic<std::uint64_t> generation { 0 };
};

State& state()
{
    static State instance;
    return instance;
}

} // namespace

void SimulatorStandIn::configure(Configuration configuration)
{
    std::lock_guard lock(state().mutex);
    state().configuration = std::move(configuration);
}

Clock& SimulatorStandIn::clock()
{
    std::lock_guard lock(state().mutex);
    return state().configuration.clock ? *state().configuration.clock : Clock::current();
}

std::filesystem::path SimulatorStandIn::runtimeProgram()
{
    {
        std::lock_guard lock(state().mutex);
        if (!state().configuration.runtimeProgram.empty())
            return state().configuration.runtimeProgram;
    }
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return self.parent_path() / standin::runtimecontrol::programName;
}

void SimulatorStandIn::recordStarted(StartedRuntime runtime)
{
    std::lock_guard lock(state().mutex);
    state().started.push_back(std::move(runtime));
}

std::vector<SimulatorStandIn::StartedRuntime> SimulatorStandIn::startedRuntimes()
{
    std::lock_guard lock(state().mutex);
    return state().started;
}

std::uint64_t SimulatorStandIn::generation()
{
    return state().generation.load();
}

void SimulatorStandIn::beginGeneration()
{
    ++state().generation;
}

} // namespace vorlix
