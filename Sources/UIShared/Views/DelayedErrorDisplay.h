#pragma once

#include "Base/Observation/Observable.h"

#include <QObject>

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

    const Observable<std::optional<std::string>>& displayedError() const { return m_displayedError; }
    void update(std::optional<std::string> error);
    bool hasPendingShow() const { return m_pending != nullptr; }

private:
    Clock& m_clock;
    Observable<std::optional<std::string>> m_displayedError;
    std::shared_ptr<void> m_pending; // Clock::Alarm
    std::uint64_t m_generation = 0;
};

} // namespace vorlix
