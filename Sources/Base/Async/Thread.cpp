/*
 * Settles the held thread by join or detach before its handle is replaced, since assigning over a
 * joinable std::thread terminates the program.
 */
#include "Base/Async/Thread.h"

namespace vorlix {

Thread& Thread::operator=(Thread&& other) noexcept
{
    if (this != &other) {
        join();
        m_thread = std::move(other.m_thread);
    }
    return *this;
}

void Thread::join()
{
    if (!m_thread.joinable())
        return;
    if (isCurrent())
        m_thread.detach();
    else
        m_thread.join();
}

} // namespace vorlix
