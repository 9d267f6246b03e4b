#include "Platform/Host/WakeNotifications.h"

#include "Platform/Host/WakeReceiver.h"

namespace vorlix {

WakeNotifications::WakeNotifications(const std::string& busAddress) : m_receiver(std::make_unique<WakeReceiver>(busAddress)) { }

WakeNotifications::~WakeNotifications() = default;

AsyncStream<WakeNotifications::Wake> WakeNotifications::wakes()
{
    return m_receiver->wakes();
}

bool WakeNotifications::isListening() const
{
    return m_receiver->listening();
}

} // namespace vorlix
