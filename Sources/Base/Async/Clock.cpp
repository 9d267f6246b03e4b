/*
 * Supplies two time sources behind one interface: the system clock, read from the kernel, and a
 * manual clock whose reading changes only through advance(). A system alarm owns a QTimer and
 * compares its deadline with the continuous reading at each timeout, re-arming until that is
 * reached. Manual alarms are entries in a mutex-guarded map ordered by deadline; advance() takes
 * out the due ones and calls them after unlocking. In both, a deadline already reached calls wake
 * before scheduleAlarm() returns, so a caller can't count on holding the Alarm by then.
 */
#include "Base/Async/Clock.h"

#include "Base/Async/PostTo.h"

#include <QTimer>

#include <algorithm>
#include <ctime>
#include <vector>

namespace vorlix {

namespace {

Clock::Duration readClock(clockid_t id)
{
    timespec ts {};
    clock_gettime(id, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

// QTimer counts on the monotonic clock, so after a system sleep it may fire late; re-arming
// against the continuous reading keeps it from firing early and handles waits longer than
// QTimer's range.
class TimerAlarm final : public Clock::Alarm {
public:
    TimerAlarm(const Clock& clock, Clock::Duration deadline, std::function<void()> wake)
        : m_clock(clock)
        , m_deadline(deadline)
        , m_wake(std::move(wake))
    {
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { check(); });
        check();
    }

private:
    // Runs once from the constructor and then at each timeout. Emptying m_wake before the call
    // ensures that it is called at most once.
    void check()
    {
        auto remaining = m_deadline - m_clock.continuousNow();
        if (remaining <= Clock::Duration::zero()) {
            // Called from the timer's slot: a throw must stop here, not in Qt's loop.
            if (auto wake = std::exchange(m_wake, nullptr))
                callGuarded("a clock alarm", wake);
            return;
        }
        // Rounded up, since 1.2 ms cut to 1 ms would time out early and need another round. The
        // cap splits long waits: 30 hours starts a 24-hour timer, whose timeout finds 6 hours left
        // and starts again.
        auto ms = std::chrono::ceil<std::chrono::milliseconds>(remaining);
        m_timer.start(std::min<std::chrono::milliseconds>(ms, std::chrono::hours(24)));
    }

    // A reference, so the clock must outlive its alarms; the one SystemClock is a function-local
    // static.
    const Clock& m_clock;
    Clock::Duration m_deadline;
    std::function<void()> m_wake;
    QTimer m_timer;
};

class SystemClock final : public Clock {
public:
    Duration continuousNow() const override { return readClock(CLOCK_BOOTTIME); }
    Duration monotonicNow() const override { return readClock(CLOCK_MONOTONIC); }
    Date wallNow() const override
    {
        auto sinceEpoch = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch());
        return Date::fromUnix(sinceEpoch.count());
    }
    std::unique_ptr<Alarm> scheduleAlarm(Duration deadline, std::function<void()> wake) override
    {
        return std::make_unique<TimerAlarm>(*this, deadline, std::move(wake));
    }
};

} // namespace

Clock& Clock::system()
{
    static SystemClock clock;
    return clock;
}

Clock& Clock::current()
{
    auto clock = Override::current();
    return clock ? **clock : system();
}

class ManualClock::ManualAlarm final : public Clock::Alarm {
public:
    ManualAlarm(std::weak_ptr<Shared> shared, std::uint64_t id) : m_shared(std::move(shared)), m_id(id) { }
    ~ManualAlarm() override
    {
        auto shared = m_shared.lock();
        if (!shared)
            return;
        std::function<void()> doomed; // destroyed outside the lock
        std::lock_guard lock(shared->mutex);
        // Searched by id because the map is keyed by deadline, which several alarms may share. An
        // alarm that advance() has already taken out is not found, and nothing happens.
        auto found
            = std::find_if(shared->alarms.begin(), shared->alarms.end(), [this](const auto& entry) { return entry.second.first == m_id; });
        if (found != shared->alarms.end()) {
            doomed = std::move(found->second.second);
            shared->alarms.erase(found);
        }
    }

private:
    std::weak_ptr<Shared> m_shared;
    std::uint64_t m_id;
};

ManualClock::ManualClock(Date wallStart) : m_wallStart(wallStart)
{ }

Clock::Duration ManualClock::continuousNow() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->now;
}

Clock::Duration ManualClock::monotonicNow() const
{
    return continuousNow();
}

Date ManualClock::wallNow() const
{
    return m_wallStart.addingTimeInterval(std::chrono::duration<double>(continuousNow()).count());
}

std::unique_ptr<Clock::Alarm> ManualClock::scheduleAlarm(Duration deadline, std::function<void()> wake)
{
    // Stays 0 when the deadline has been reached. Ids start at 1, so the returned alarm then
    // matches no entry and its destructor removes nothing.
    std::uint64_t id = 0;
    {
        std::lock_guard lock(m_shared->mutex);
        if (deadline > m_shared->now) {
            id = m_shared->nextID++;
            m_shared->alarms.emplace(deadline, std::make_pair(id, std::move(wake)));
        }
    }
    // Called without the lock, so wake may itself use this clock; the mutex is not recursive.
    if (id == 0)
        wake();
    return std::make_unique<ManualAlarm>(m_shared, id);
}

void ManualClock::advance(Duration by)
{
    std::vector<std::function<void()>> due;
    {
        std::lock_guard lock(m_shared->mutex);
        // A negative step counts as zero, so time never runs backwards.
        m_shared->now += std::max(by, Duration::zero());
        // The deadline itself counts as due: at now = 10, alarms for 10 are taken and one for 11
        // stays.
        auto end = m_shared->alarms.upper_bound(m_shared->now);
        for (auto it = m_shared->alarms.begin(); it != end; ++it)
            due.push_back(std::move(it->second.second));
        m_shared->alarms.erase(m_shared->alarms.begin(), end);
    }
    for (auto& wake : due)
        wake();
}

std::size_t ManualClock::pendingAlarmCount() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->alarms.size();
}

} // namespace vorlix
