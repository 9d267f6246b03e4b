#pragma once

#include "Base/Async/Clock.h"
#include "Base/Async/Task.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <variant>
#include <vector>

namespace vorlix {

// Watches one agent run for silence. Each checkpoint is an interval after the one before, so
// the intervals 5, 10 and 20 minutes call the handler after 5, 15 and 35 silent minutes; any
// activity starts the series again. Checkpoints passed together (a delayed task, a machine that
// slept) give one call carrying the largest of them; the ones skipped never fire.
//
// Shared between the task that runs it and the agent's output path, which may be on any
// thread: recordActivity() only takes a short lock and never wakes the sleeping run, which
// looks again at its deadline. Time is the clock's continuous reading, so a silence across a
// sleep of the machine counts in full.
class AgentInactivityMonitor : public std::enable_shared_from_this<AgentInactivityMonitor> {
public:
    using Duration = Clock::Duration;
    // Called with the total silence the checkpoint stands for; the stop is the run's.
    using Handler = std::function<Task<>(Duration idle, std::stop_token stop)>;

    struct Action {
        struct WaitUntil {
            Duration deadline;
            bool operator==(const WaitUntil&) const = default;
        };
        struct Fire {
            Duration idle;
            bool operator==(const Fire&) const = default;
        };
        struct Exhausted {
            bool operator==(const Exhausted&) const = default;
        };
        std::variant<WaitUntil, Fire, Exhausted> value;
        bool operator==(const Action&) const = default;
    };

    static std::shared_ptr<AgentInactivityMonitor> make(std::vector<Duration> checkpoints, Clock& clock = Clock::current());

    void recordActivity();

    // Returns once every checkpoint has fired or when stopped; never fails. A handler's failure
    // is logged and the watch goes on. Silence is measured from the start of the run.
    Task<> run(Handler onCheckpoint, std::stop_token stop = {});

private:
    AgentInactivityMonitor(std::vector<Duration> checkpoints, Clock& clock);
    static Task<> watch(std::shared_ptr<AgentInactivityMonitor> self, Handler onCheckpoint, std::stop_token stop);
    Action nextAction();

    const std::vector<Duration> m_checkpoints;
    Clock* m_clock;
    std::mutex m_mutex;
    Duration m_lastActivity;
    std::int64_t m_checkpointIndex = 0;
};

} // namespace vorlix
