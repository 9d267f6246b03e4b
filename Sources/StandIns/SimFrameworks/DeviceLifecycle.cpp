/*
 * Boots and shuts down a simulated device by moving its stored record through a transition while
 * its runtime process is started or ended. Each operation first claims the transition with a check
 * of the effective state, then does the process work, then finishes the transition with the final
 * state. `changed` is called once after the claim and once after the finish, so listeners see both
 * the passing state and the last one. Both operations hold the calling thread while they wait for
 * the runtime.
 */
#include "StandIns/SimFrameworks/DeviceLifecycle.h"

#include "StandIns/SimFrameworks/SimulatorStandIn.h"
#include "StandIns/SimFrameworks/StandInFrameworks.h"
#include "StandIns/SimRuntime/RuntimeControl.h"

#include <condition_variable>
#include <csignal>
#include <mutex>
#include <poll.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace vorlix::standin {

namespace {

namespace fs = std::filesystem;
namespace rc = runtimecontrol;
using namespace std::chrono_literals;
using Store = DeviceSetStore;

// Applies to a runtime launched here; one found already alive gets 1s to answer.
constexpr auto startTimeout = 10s;

RtError lifecycleError(std::int64_t code, std::string description)
{
    return RtError(std::string(simErrorDomain), code, std::move(description));
}

// Waits `seconds` of the stand-in's clock on this worker; false when the frameworks were
// reset meanwhile.
bool waitOnClock(double seconds)
{
    // Read before the wait, so that a reset during it shows as a different number.
    const std::uint64_t generation = SimulatorStandIn::generation();
    if (seconds <= 0)
        return true;
    Clock& clock = SimulatorStandIn::clock();
    auto state = std::make_shared<std::pair<std::mutex, std::condition_variable>>();
    auto due = std::make_shared<bool>(false);
    const auto deadline = clock.continuousNow() + std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(seconds));
    // The callback shares ownership of the mutex and the flag, so both stay valid if it runs while
    // this function is returning early.
    auto alarm = clock.scheduleAlarm(deadline, [state, due] {
        std::lock_guard lock(state->first);
        *due = true;
        state->second.notify_all();
    });
    std::unique_lock lock(state->first);
    while (!*due) {
        if (SimulatorStandIn::generation() != generation)
            return false;
        // Nothing signals the condition on a reset, so the wait wakes every 50ms of real time to
        // compare generations.
        state->second.wait_for(lock, 50ms);
    }
    return true;
}

} // namespace

std::string stateName(std::int64_t state)
{
    switch (state) {
    case Store::creating: return "Creating";
    case Store::shutdown: return "Shutdown";
    case Store::booting: return "Booting";
    case Store::booted: return "Booted";
    case Store::shuttingDown: return "Shutting Down";
    default: return "Unknown";
    }
}


std::optional<RtError> bootDevice(const Store& store, const UUID& udid, const JSON& options, const std::function<void()>& changed)
{
    std::optional<RtError> refused;
    std::string runtime;
    // The check goes by the effective state and copies the runtime's identifier out for the boot
    // duration below. `refused` tells the two failures apart: set, the device was in the wrong
    // state (405); unset with no transition, there is no such device (404).
    auto transition = store.beginTransition(udid, Store::booting, [&](const Store::DeviceRecord& record) {
        const std::int64_t state = store.effectiveState(record);
        if (state != Store::shutdown) {
            refused = lifecycleError(405, "Unable to boot device in current state: " + stateName(state));
            return false;
        }
        runtime = record.runtime;
        return true;
    });
    if (refused)
        return refused;
    if (!transition)
        return lifecycleError(404, "Invalid device: " + udid.uuidString());
    changed();

    // A pid of 0: no process to end.
    auto fail = [&](const std::string& why, pid_t pid) -> RtError {
        // The signal goes out before the record returns to Shutdown, so the device is not free for
        // another boot while its old process has yet to be told to end.
        if (pid > 0)
            ::kill(pid, SIGKILL);
        store.finishTransition(std::move(*transition), [](Store::DeviceRecord& record) { record.state = Store::shutdown; });
        changed();
        return lifecycleError(1, "Unable to boot the simulated device: " + why);
    };
    // One left running by a boot whose maker died is taken over, not started a second time.
    std::optional<rc::Connection> connection;
    if (store.isRuntimeAlive(udid))
        connection = rc::Connection::open(udid, 1s);
    if (!connection) {
        const fs::path program = SimulatorStandIn::runtimeProgram();
        try {
            // The folder has to exist before runtime.log can be opened in it. An exception here or
            // from the start ends the boot with pid 0, which leaves nothing to kill.
            fs::create_directories(store.deviceFolder(udid) / "data" / "var" / "log");
            rc::startDetached({ program.string(), "--set", store.path().string(), "--udid", udid.uuidString(), "--detach" },
                store.deviceFolder(udid) / "data" / "var" / "log" / "runtime.log");
        } catch (const std::exception& exception) {
            return fail(exception.what(), 0);
        }
        connection = rc::Connection::open(udid, startTimeout);
    }
    if (!connection) {
        // A process that lives but does not answer is still recorded and then killed by `fail`;
        // with none alive the pid is 0 and just the record is reset.
        const pid_t recorded = store.isRuntimeAlive(udid) ? store.runtimePid(udid).value_or(0) : 0;
        if (recorded > 0)
            SimulatorStandIn::recordStarted({ store.path(), udid, recorded });
        return fail("it did not answer", recorded);
    }
    // Recorded before the wait, so the process is on record even when a reset cuts the boot short.
    SimulatorStandIn::recordStarted({ store.path(), udid, connection->pid() });
    if (!waitOnClock(runtimeBootDuration(runtime)))
        return fail("the frameworks were reset", connection->pid());
    store.finishTransition(std::move(*transition), [&](Store::DeviceRecord& record) {
        record.state = Store::booted;
        record.bootOptions = options;
    });
    changed();
    return std::nullopt;
}

void waitForRuntimeEnd(const Store& store, const UUID& udid, std::chrono::milliseconds timeout)
{
    // Taken before the poll, so time spent there counts against the loop that follows.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Woken by the process's end where the kernel can say so; the lock goes with it.
    if (const auto pid = store.isRuntimeAlive(udid) ? store.runtimePid(udid) : std::nullopt) {
        // A pidfd becomes readable when its process exits. If none can be opened, the loop below
        // does the waiting alone.
        const int process = static_cast<int>(::syscall(SYS_pidfd_open, *pid, 0));
        if (process >= 0) {
            pollfd entry { process, POLLIN, 0 };
            while (::poll(&entry, 1, static_cast<int>(timeout.count())) < 0 && errno == EINTR) { }
            ::close(process);
        }
    }
    while (store.isRuntimeAlive(udid) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
}

std::optional<RtError> shutdownDevice(const Store& store, const UUID& udid, const std::function<void()>& changed)
{
    std::optional<RtError> refused;
    auto transition = store.beginTransition(udid, Store::shuttingDown, [&](const Store::DeviceRecord& record) {
        const std::int64_t state = store.effectiveState(record);
        if (state != Store::booted) {
            refused = lifecycleError(405, "Unable to shutdown device in current state: " + stateName(state));
            return false;
        }
        return true;
    });
    if (refused)
        return refused;
    if (!transition)
        return lifecycleError(404, "Invalid device: " + udid.uuidString());
    changed();
    if (auto connection = rc::Connection::open(udid, 1s, rc::Connection::Greeting::none))
        if (connection->request({ { "type", "shutdown" } }, rc::answerTimeout))
            connection->waitForHangUp(rc::answerTimeout);
    // The process itself may still be ending; the device is free once its lock is.
    waitForRuntimeEnd(store, udid, rc::answerTimeout);
    // One that does not go when asked is ended by its recorded pid.
    for (const int signal : { SIGTERM, SIGKILL }) {
        // Asked before each signal: a runtime that left on request gets neither, and one that ends
        // within 2s of SIGTERM is spared SIGKILL.
        if (!store.isRuntimeAlive(udid))
            break;
        if (const auto pid = store.runtimePid(udid))
            ::kill(*pid, signal);
        waitForRuntimeEnd(store, udid, 2s);
    }
    store.finishTransition(std::move(*transition), [](Store::DeviceRecord& record) { record.state = Store::shutdown; });
    changed();
    return std::nullopt;
}

bool isBooted(const Store& store, const UUID& udid)
{
    // A device absent from the set counts as not booted.
    const auto record = store.device(udid);
    return record && store.effectiveState(*record) == Store::booted;
}

} // namespace vorlix::standin
