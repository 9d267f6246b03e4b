// How long a service that a start of the app made lives, on a clock of the test's: while an app
// holds a lease, and while a start is awaited (the service's own start, a start that found it
// running), never past the last of them.
#include "LocalService/Runtime/ServiceLifetime.h"

#include "Support/AwaitTask.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace vorlix;
using namespace std::chrono_literals;

namespace {

struct Step {
    enum class Kind { leases, proof, wait } kind;
    std::size_t leases = 0;
    Clock::Duration wait {};
};

Step leases(std::size_t count)
{
    return { Step::Kind::leases, count };
}
Step proof()
{
    return { Step::Kind::proof };
}
Step wait(Clock::Duration duration)
{
    return { Step::Kind::wait, 0, duration };
}

} // namespace

TEST(ServiceLifetime, StopsOnceNoAppHoldsItAndNoStartIsAwaited)
{
    struct Case {
        const char* name;
        std::vector<Step> steps;
        // After which step it has stopped (its index), or none.
        std::optional<std::size_t> stoppedAfter;
    };
    const std::vector<Case> cases {
        { "its start's app never comes", { wait(59s), wait(1s) }, 1 },
        { "its start's app comes and quits", { wait(5s), leases(1), wait(10min), leases(0) }, 3 },
        { "one of two apps quits", { leases(1), leases(2), leases(1), wait(1h) }, std::nullopt },
        // A second start while the app runs: its app handed its request over and ended.
        { "a start found it in use, then the app quit", { leases(1), proof(), wait(1h), leases(0), wait(19s), wait(1s) }, 5 },
        // Its own start's wait ended with the app's lease; a later start's wait is its own.
        { "a start found it in use just after it started, then the app quit", { wait(2s), leases(1), proof(), leases(0), wait(20s) },
            4 },
        // The app quit while the second start's app waited to become the app.
        { "a start found it in use, and its app came once the app quit", { leases(1), proof(), leases(0), wait(10s), leases(1), leases(0) },
            5 },
        { "a start found it waiting for its own start's app", { wait(50s), proof(), wait(59s), wait(1s) }, 3 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ManualClock clock;
        int stops = 0;
        std::optional<std::size_t> stoppedAfter;
        ServiceLifetime lifetime([&] { ++stops; }, clock);
        for (std::size_t index = 0; index < c.steps.size(); ++index) {
            const Step& step = c.steps[index];
            switch (step.kind) {
            case Step::Kind::leases: lifetime.leasesChanged(step.leases); break;
            case Step::Kind::proof: lifetime.proofAnswered(); break;
            case Step::Kind::wait:
                clock.advance(step.wait);
                test::spinUntil([] { return false; }, 20ms);
                break;
            }
            if (stops > 0 && !stoppedAfter)
                stoppedAfter = index;
        }
        EXPECT_EQ(stoppedAfter, c.stoppedAfter);
        EXPECT_LE(stops, 1);
    }
}
