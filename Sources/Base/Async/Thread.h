#pragma once

#include <concepts>
#include <utility>
#include <thread>

namespace vorlix {

// A thread of its own, for work that blocks for as long as it takes and so must hold neither a
// worker of the shared pool (runInBackground) nor a serial executor: a reader blocked in read()
// until its input ends, a watch blocked in poll(), a framework's own callback thread. Every
// thread outside Base starts here or in the executors. Joined when it goes; a body that ends
// its own owner is let go instead of joining itself.
class Thread {
public:
    Thread() = default;
    // Starts `body` at once.
    template<std::invocable Body>
    explicit Thread(Body body) : m_thread(std::move(body))
    { }
    ~Thread() { join(); }
    Thread(Thread&&) noexcept = default;
    // Joins the thread this one held first.
    Thread& operator=(Thread&& other) noexcept;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // True from start to join: the body may have ended already.
    bool isStarted() const { return m_thread.joinable(); }
    bool isCurrent() const { return m_thread.get_id() == std::this_thread::get_id(); }
    // Waits for the body to end; on the thread itself it lets the thread go instead. Nothing
    // when it was never started or is joined already.
    void join();

    // Starts `body` on a thread nobody joins: it holds only what it captured, and may outlive
    // whoever started it.
    template<std::invocable Body>
    static void detached(Body body)
    {
        std::thread(std::move(body)).detach();
    }

private:
    std::thread m_thread;
};

} // namespace vorlix
