// The constructor and destructor stand beside the previews they make and end
// (Simulator/ProjectSessionPreviews.cpp).
#include "AppServer/Registry/AppServerProjectSession.h"

namespace vorlix {

void AppServerProjectSession::startMonitoring(Environment::DirectoryEvents events, Rescan rescan)
{
    auto shared = std::make_shared<Environment::DirectoryEvents>(std::move(events));
    monitorTask = TaskHandle([shared, rescan = std::move(rescan)](std::stop_token stop) { return watch(std::move(*shared), rescan, stop); });
}

Task<> AppServerProjectSession::watch(Environment::DirectoryEvents events, Rescan rescan, std::stop_token stop)
{
    while (auto event = co_await events.next(stop)) {
        if (stop.stop_requested() || !co_await rescan(stop))
            co_return;
    }
}

} // namespace vorlix
