/*
 * Feeds a queue of jobs to a single thread: enqueue() appends under the mutex and wakes loop(),
 * which takes jobs from the front and runs them with the mutex released.
 */
#include "Base/Async/SerialExecutor.h"

namespace vorlix {

SerialExecutor::SerialExecutor() : m_thread([this] { loop(); }) { }

SerialExecutor::~SerialExecutor()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_ready.notify_one();
    m_thread.join();
}

bool SerialExecutor::isCurrent() const
{
    return std::this_thread::get_id() == m_thread.get_id();
}

void SerialExecutor::enqueue(std::function<void()> job)
{
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_ready.notify_one();
}

void SerialExecutor::loop()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            m_ready.wait(lock, [this] { return !m_jobs.empty() || m_stopping; });
            // Stopping alone doesn't end the loop: with two jobs queued at destruction, both run
            // before this returns.
            if (m_jobs.empty())
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        job();
    }
}

} // namespace vorlix
