#include "Docs/Bridge/PrivateObjectActor.h"

#include <thread>

namespace vorlix {

PrivateObjectActor& PrivateObjectActor::shared()
{
    static auto* actor = new PrivateObjectActor;
    return *actor;
}

PrivateObjectActor::PrivateObjectActor()
{
    std::thread worker([this] { loop(); });
    m_thread = worker.get_id();
    // Lives as long as the process, like the frameworks it calls into.
    worker.detach();
}

bool PrivateObjectActor::isCurrent() const
{
    return std::this_thread::get_id() == m_thread;
}

void PrivateObjectActor::enqueue(std::function<void()> job)
{
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_ready.notify_one();
}

void PrivateObjectActor::loop()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            m_ready.wait(lock, [this] { return !m_jobs.empty(); });
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        job();
    }
}

} // namespace vorlix
