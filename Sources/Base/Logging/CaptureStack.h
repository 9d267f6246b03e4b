#pragma once

#include <algorithm>
#include <mutex>
#include <vector>

namespace vorlix {

namespace detail {

// The live scoped captures of one kind of output, for a facility whose output tests collect
// (log messages, console lines, crash reports): while captures live, the newest one collects
// and the output goes nowhere else. Capture is the facility's scoped type: it pushes itself
// when made, removes itself when destroyed, and has `append(item)` (reachable by befriending
// this class). Safe from any thread; an item is appended under the stack's lock.
template<typename Capture>
class CaptureStack {
public:
    static CaptureStack& shared()
    {
        // Never destroyed: output may still arrive from other threads during exit.
        static auto* instance = new CaptureStack;
        return *instance;
    }

    void push(Capture* capture)
    {
        std::lock_guard lock(m_mutex);
        m_captures.push_back(capture);
    }

    void remove(Capture* capture)
    {
        std::lock_guard lock(m_mutex);
        std::erase(m_captures, capture);
    }

    // Hands the item to the newest capture; false when none is live.
    template<typename Item>
    bool offer(Item&& item)
    {
        std::lock_guard lock(m_mutex);
        if (m_captures.empty())
            return false;
        m_captures.back()->append(std::forward<Item>(item));
        return true;
    }

private:
    std::mutex m_mutex;
    std::vector<Capture*> m_captures;
};

} // namespace detail

// The public name. The class stays declared in `detail` because Logger.h and Console.h, which
// nearly every file includes, befriend it through a forward declaration there. Named in full: a
// test file that opens every helper namespace ahead of it (its own `detail` among them) would
// make the short name ambiguous.
template<typename Capture>
using CaptureStack = ::vorlix::detail::CaptureStack<Capture>;

} // namespace vorlix
