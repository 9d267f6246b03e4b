#pragma once

#include "Base/Logging/Logger.h"

#include <QObject>
#include <QString>

#include <memory>
#include <string>

namespace vorlix {

// Keeps the machine from going idle to sleep while an activity is held: logind's "idle"
// inhibitor lock (Inhibit on org.freedesktop.login1), which lasts as long as the file
// descriptor it hands out stays open. Asking never blocks: the descriptor arrives through the
// event loop, and an activity ended before it arrives closes it on arrival. Main thread only.
class SleepInhibitor {
public:
    // The token of one held activity; ending it (or dropping the last reference) closes the
    // descriptor, which releases the lock.
    class Activity {
    public:
        ~Activity();
        Activity(const Activity&) = delete;
        Activity& operator=(const Activity&) = delete;

        // Whether logind handed out the lock and it is still held.
        bool isHolding() const { return m_descriptor >= 0; }
        void end();

    private:
        friend class SleepInhibitor;
        Activity() = default;
        void adopt(int descriptor);

        int m_descriptor = -1;
        bool m_ended = false;
    };

    // The bus at `busAddress`, or the system bus when it is empty.
    explicit SleepInhibitor(QString busAddress = {});
    ~SleepInhibitor();
    SleepInhibitor(const SleepInhibitor&) = delete;
    SleepInhibitor& operator=(const SleepInhibitor&) = delete;

    // Asks for an idle inhibitor with the reason shown by `systemd-inhibit --list`. Without a
    // bus or logind the activity never holds anything; that is logged, not thrown.
    std::shared_ptr<Activity> beginActivity(const std::string& reason);

private:
    QString m_busAddress;
    QString m_connectionName;
    Logger m_logger;
    // Owns the watchers of calls logind has not answered yet: one the bus drops when the
    // inhibitor goes never finishes, and would otherwise be left behind.
    std::unique_ptr<QObject> m_pendingCalls = std::make_unique<QObject>();
};

} // namespace vorlix
