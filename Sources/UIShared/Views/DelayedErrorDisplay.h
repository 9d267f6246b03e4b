#pragma once

#include "Base/Observation/Observable.h"

#include <QEasingCurve>
#include <QObject>

#include <chrono>

#include <memory>
#include <optional>
#include <string>

namespace vorlix {

// (Clock stays declared only: moc cannot read the concepts its header pulls in.)
class Clock;

// Keeps a validation error from flickering while the user types: a new error shows only once
// the input has rested for half a second; a correction, or a change of an error already on
// screen, shows at once. The field passes every new error to update() and shows
// displayedError(). Main thread.
class DelayedErrorDisplay : public QObject {
    Q_OBJECT
public:
    explicit DelayedErrorDisplay(QObject* parent = nullptr);
    DelayedErrorDisplay(QObject* parent, Clock& clock);
    ~DelayedErrorDisplay() override;

    // How a change of the shown error is animated: a correction or a replacement quickly, the
    // delayed show of a new error more gently.
    enum class Fade { quick, delayed };
    static std::chrono::milliseconds duration(Fade fade);
    static QEasingCurve curve(Fade fade);

    const Observable<std::optional<std::string>>& displayedError() const { return m_displayedError; }
    // The fade the latest change of displayedError() came with; observers read it when told.
    Fade lastFade() const { return m_lastFade; }
    void update(std::optional<std::string> error);
    bool hasPendingShow() const { return m_pending != nullptr; }

private:
    Fade m_lastFade = Fade::quick;
    Clock& m_clock;
    Observable<std::optional<std::string>> m_displayedError;
    std::shared_ptr<void> m_pending; // Clock::Alarm
    std::uint64_t m_generation = 0;
};

} // namespace vorlix
