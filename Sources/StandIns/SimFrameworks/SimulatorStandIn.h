#pragma once

#include "Base/Async/Clock.h"
#include "Base/Core/UUID.h"

#include <cstdint>
#include <filesystem>
#include <sys/types.h>
#include <vector>

namespace vorlix {

// What the stand-in frameworks are run with: set once by the application at start (the
// system clock, the runtime program beside the application) and by each test (its ManualClock).
class SimulatorStandIn {
public:
    struct Configuration {
        Clock* clock = nullptr;
        // The simulated-device program; the one beside this executable when empty.
        std::filesystem::path runtimeProgram {};
    };

    static void configure(Configuration configuration);
    static Clock& clock();
    static std::filesystem::path runtimeProgram();

    // Every simulated-device process this process started, so whoever owns them can end them.
    struct StartedRuntime {
        std::filesystem::path set;
        UUID udid;
        pid_t pid;
    };
    static void recordStarted(StartedRuntime runtime);
    static std::vector<StartedRuntime> startedRuntimes();

    // Counts resets of the frameworks: work begun under an earlier one gives up its waits.
    static std::uint64_t generation();
    static void beginGeneration();
};

} // namespace vorlix
