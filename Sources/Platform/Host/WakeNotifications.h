#pragma once

#include "Base/Async/AsyncStream.h"

#include <memory>
#include <string>

namespace vorlix {

class WakeReceiver;

// Each time the machine wakes from sleep, as the platform's workspace announces it: logind's
// PrepareForSleep(false) on the system bus. Main thread only.
class WakeNotifications {
public:
    struct Wake {
        bool operator==(const Wake&) const = default;
    };

    // Listens on the bus at `busAddress`, or on the system bus when it is empty. Without a bus
    // no wake is ever reported.
    explicit WakeNotifications(const std::string& busAddress = {});
    ~WakeNotifications();
    WakeNotifications(const WakeNotifications&) = delete;
    WakeNotifications& operator=(const WakeNotifications&) = delete;

    // One element per wake from now on; ends when this object goes.
    AsyncStream<Wake> wakes();

    // Whether the bus could be reached and the signal subscribed to.
    bool isListening() const;

private:
    std::unique_ptr<WakeReceiver> m_receiver;
};

} // namespace vorlix
