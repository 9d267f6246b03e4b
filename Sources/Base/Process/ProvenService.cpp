/*
 * Keeps one gate and one list of live watches for the whole process. Address requests go through
 * the gate, or get their URL back unchanged when it is empty, while lost() calls the watches.
 * Nothing here locks, so the main thread rule is what protects both.
 */
#include "Base/Process/ProvenService.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace vorlix::ProvenService {

namespace {

Gate& installed()
{
    static Gate gate;
    return gate;
}

// Pointers are not owned: the constructor adds and the destructor removes, so each one listed
// refers to a live watch.
std::vector<LossWatch*>& watches()
{
    static std::vector<LossWatch*> all;
    return all;
}

} // namespace

std::string NotProven::description() const
{
    return "The local service has not proved itself (" + m_detail + ")";
}

std::string NotProven::displayDescription() const
{
    return "The local service went away, and nothing was sent to whatever listens at its port now. Start Vorlix again to "
           "start the service, then try again.";
}

void install(Gate gate)
{
    installed() = std::move(gate);
}

void uninstall()
{
    installed() = Gate {};
}

Task<std::string> address(std::string url, std::stop_token stop)
{
    // Copied: the gate may be replaced while this waits.
    const auto gate = installed().address;
    if (!gate)
        co_return url;
    co_return co_await gate(std::move(url), std::move(stop));
}

std::optional<std::string> addressNow(const std::string& url)
{
    const auto& gate = installed().addressNow;
    if (!gate)
        return url;
    return gate(url);
}

LossWatch::LossWatch(std::function<void()> onLoss) : m_onLoss(std::move(onLoss))
{
    watches().push_back(this);
}

LossWatch::~LossWatch()
{
    std::erase(watches(), this);
}

void lost()
{
    // A watch told may end others (a program's end drops its owner): each is looked up again.
    const auto told = watches();
    // Walks the copy because a callback that destroys a watch erases from the live list, which
    // would invalidate its iterators. If A's callback destroys B, B is no longer found and is
    // skipped, and C is still told.
    for (LossWatch* watch : told) {
        if (std::find(watches().begin(), watches().end(), watch) != watches().end() && watch->m_onLoss)
            watch->m_onLoss();
    }
}

} // namespace vorlix::ProvenService
