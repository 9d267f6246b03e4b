#pragma once

#include "Base/Core/Date.h"
#include "Base/Core/ScopedOverride.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace vorlix {

// Where time comes from. Code that waits or measures takes a Clock (by default
// Clock::current()) so that tests can substitute a ManualClock and never wait real seconds.
// Three readings, as the platform has them:
// - continuous: advances while the machine sleeps (deadlines and sleeps are measured on it);
// - monotonic: stops while the machine sleeps (durations of work);
// - wall: calendar time, which may jump.
class Clock {
public:
    using Duration = std::chrono::nanoseconds;

    // A pending wake-up; destroying it cancels the call if it has not happened yet.
    class Alarm {
    public:
        virtual ~Alarm() = default;
    };

    virtual ~Clock() = default;

    virtual Duration continuousNow() const = 0;
    virtual Duration monotonicNow() const = 0;
    virtual Date wallNow() const = 0;

    // Calls wake once the continuous reading has reached deadline (at once if it has). wake
    // must be cheap and thread-safe: a clock may call it from any thread. The Alarm belongs to
    // the calling thread and must be destroyed there.
    [[nodiscard]] virtual std::unique_ptr<Alarm> scheduleAlarm(Duration continuousDeadline, std::function<void()> wake) = 0;

    static Clock& system();
    // The clock used where none is passed: the system clock unless a test overrides it.
    static Clock& current();

    // Makes `clock` the current clock for its lifetime (tests).
    class Override : public ScopedOverride<Clock*, Clock> {
    public:
        explicit Override(Clock& clock) : ScopedOverride(&clock) { }
    };
};

// A clock that moves only when told. Sleepers wake (through their event loop) when advance()
// passes their deadline.
class ManualClock : public Clock {
public:
    explicit ManualClock(Date wallStart = Date {});

    Duration continuousNow() const override;
    Duration monotonicNow() const override;
    Date wallNow() const override;
    std::unique_ptr<Alarm> scheduleAlarm(Duration continuousDeadline, std::function<void()> wake) override;

    // Moves all three readings forward and wakes every alarm now due, earliest first.
    void advance(Duration by);
    // Alarms scheduled and not yet due or cancelled: lets a test see that a sleeper is waiting.
    std::size_t pendingAlarmCount() const;

private:
    class ManualAlarm;
    struct Shared {
        std::mutex mutex;
        Duration now { 0 };
        std::multimap<Duration, std::pair<std::uint64_t, std::function<void()>>> alarms;
        std::uint64_t nextID = 1;
    };
    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
    Date m_wallStart;
};

} // namespace vorlix
