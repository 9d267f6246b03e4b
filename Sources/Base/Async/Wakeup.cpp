#include "Base/Async/Wakeup.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace vorlix::detail {

QObject* threadAnchor()
{
    auto* app = QCoreApplication::instance();
    if (app && app->thread() == QThread::currentThread())
        return app;
    thread_local QObject anchor;
    return &anchor;
}

bool Wakeup::fire(int reason)
{
    std::coroutine_handle<> handle;
    QObject* anchor = nullptr;
    {
        std::lock_guard lock(m_mutex);
        if (m_fired)
            return false;
        m_fired = true;
        m_reason = reason;
        handle = std::exchange(m_handle, nullptr);
        anchor = m_anchor;
    }
    if (handle) {
        QMetaObject::invokeMethod(anchor, [self = shared_from_this(), handle] { handle.resume(); },
            Qt::QueuedConnection);
    }
    return true;
}

bool Wakeup::hasFired() const
{
    std::lock_guard lock(m_mutex);
    return m_fired;
}

int Wakeup::reason() const
{
    std::lock_guard lock(m_mutex);
    return m_reason;
}

bool Wakeup::suspend(std::coroutine_handle<> handle)
{
    QObject* anchor = threadAnchor();
    std::lock_guard lock(m_mutex);
    if (m_fired)
        return false;
    m_handle = handle;
    m_anchor = anchor;
    return true;
}

void CompletionEvent::set()
{
    std::vector<std::shared_ptr<Wakeup>> waiters;
    {
        std::lock_guard lock(m_mutex);
        if (m_set)
            return;
        m_set = true;
        waiters.swap(m_waiters);
    }
    for (auto& waiter : waiters)
        waiter->fire();
}

bool CompletionEvent::isSet() const
{
    std::lock_guard lock(m_mutex);
    return m_set;
}

Task<> CompletionEvent::wait(std::shared_ptr<CompletionEvent> event)
{
    auto wakeup = std::make_shared<Wakeup>();
    {
        std::lock_guard lock(event->m_mutex);
        if (event->m_set)
            co_return;
        event->m_waiters.push_back(wakeup);
    }
    co_await resumption(wakeup);
}

} // namespace vorlix::detail
