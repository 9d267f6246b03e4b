#include "ProjectProtocol/Subscriptions/SubscriptionRouter.h"

namespace vorlix {

void SubscriptionRouter::route(const AppServerWireEvent& event)
{
    const auto found = m_wireEventSinks.find(event.subscriptionID);
    if (found == m_wireEventSinks.end())
        return;
    // The sink may unregister itself (an event callback that unsubscribes): call a copy.
    const Sink sink = found->second;
    sink(event);
}

} // namespace vorlix
