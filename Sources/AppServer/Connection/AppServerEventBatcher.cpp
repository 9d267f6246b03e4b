#include "AppServer/Connection/AppServerEventBatcher.h"

#include <utility>

namespace vorlix {

std::vector<AppServerEvent> AppServerEventBatcher::takeBuffer()
{
    m_pendingBytes = 0;
    return std::exchange(m_buffer, {});
}

std::shared_ptr<AppServerEventBatcher::Waiter> AppServerEventBatcher::takeWaiter()
{
    auto waiter = std::exchange(m_waiter, nullptr);
    // A stopped wait has already gone on with nothing.
    if (waiter && waiter->wakeup->hasFired())
        return nullptr;
    return waiter;
}

void AppServerEventBatcher::append(AppServerEvent event)
{
    m_pendingBytes += event.wireEvent().payload.size();
    m_buffer.push_back(std::move(event));
    if (auto waiter = takeWaiter()) {
        waiter->batch = takeBuffer();
        waiter->wakeup->fire();
    }
}

Task<std::optional<std::vector<AppServerEvent>>> AppServerEventBatcher::nextBatch(std::stop_token stop)
{
    if (!m_buffer.empty())
        co_return takeBuffer();
    if (m_isFinished || stop.stop_requested())
        co_return std::nullopt;
    // Only the shared waiter is touched after suspending.
    auto waiter = std::make_shared<Waiter>();
    if (auto previous = std::exchange(m_waiter, waiter))
        previous->wakeup->fire();
    std::stop_callback onStop(stop, [wakeup = waiter->wakeup] { wakeup->fire(); });
    co_await detail::resumption(waiter->wakeup);
    co_return std::move(waiter->batch);
}

void AppServerEventBatcher::finish()
{
    m_isFinished = true;
    if (auto waiter = takeWaiter()) {
        if (!m_buffer.empty())
            waiter->batch = takeBuffer();
        waiter->wakeup->fire();
    }
}

void AppServerEventBatcher::cancelWaiter()
{
    if (auto waiter = takeWaiter())
        waiter->wakeup->fire();
}

} // namespace vorlix
