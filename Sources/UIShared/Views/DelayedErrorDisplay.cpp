#include "UIShared/Views/DelayedErrorDisplay.h"

#include "Base/Async/Clock.h"
#include "Base/Async/PostTo.h"
#include "UIShared/Views/AnimationTimingCurve.h"

#include <QPointer>

namespace vorlix {

namespace {
constexpr std::chrono::milliseconds restingTime { 500 };
}

DelayedErrorDisplay::DelayedErrorDisplay(QObject* parent) : DelayedErrorDisplay(parent, Clock::current()) { }

DelayedErrorDisplay::DelayedErrorDisplay(QObject* parent, Clock& clock) : QObject(parent), m_clock(clock) { }

DelayedErrorDisplay::~DelayedErrorDisplay() = default;

std::chrono::milliseconds DelayedErrorDisplay::duration(Fade fade)
{
    return fade == Fade::quick ? std::chrono::milliseconds(200) : std::chrono::milliseconds(300);
}

QEasingCurve DelayedErrorDisplay::curve(Fade fade)
{
    return fade == Fade::quick ? systemEaseOut() : systemEaseInOut();
}

void DelayedErrorDisplay::update(std::optional<std::string> error)
{
    // Every decision starts by dropping the pending show, so a stale error never appears after
    // a newer update.
    m_pending.reset();
    const auto generation = ++m_generation;
    if (!error || m_displayedError.value()) {
        m_lastFade = Fade::quick;
        m_displayedError.set(std::move(error));
        return;
    }
    QPointer<DelayedErrorDisplay> self(this);
    QObject* mainThread = currentThreadContext();
    m_pending = std::shared_ptr<Clock::Alarm>(m_clock.scheduleAlarm(m_clock.continuousNow() + restingTime, [mainThread, self, generation, error = std::move(*error)] {
        postTo(mainThread, [self, generation, error] {
            // A wake-up already on its way when the alarm was dropped is recognised by its turn.
            if (!self || self->m_generation != generation)
                return;
            self->m_pending.reset();
            self->m_lastFade = Fade::delayed;
            self->m_displayedError.set(error);
        });
    }));
}

} // namespace vorlix
