/*
 * Weighs each queued event by its payload size, so pendingBytes() leaves other fields out.
 */
#include "AppServer/Connection/AppServerEventBatcher.h"

namespace vorlix {

AppServerEventBatcher::AppServerEventBatcher()
    : m_queue([](const AppServerEvent& event) { return event.wireEvent().payload.size(); })
{
}

} // namespace vorlix
