#pragma once

#include "Base/Async/Task.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <stop_token>
#include <utility>
#include <vector>

namespace vorlix {

// One answer of a paged listing: its items and the number of the page to ask for next, if any.
template<typename Item>
struct Page {
    std::vector<Item> items;
    std::optional<std::int64_t> nextPage;
};

// Asks for page 1 and then for whatever page each answer names next, one request after the
// other, collecting the items in answer order. It ends when an answer names no next page,
// once more than `limit` items are held (so one page may overshoot), or when `stop` is
// requested (checked before each request; stopping is not an error). It also ends when an
// answer comes back empty or names a page already asked for: a service that does either
// would otherwise keep the listing going for ever. A failing page fails the whole listing.
template<typename Item>
Task<std::vector<Item>> collectPages(std::function<Task<Page<Item>>(std::int64_t)> fetchPage, std::size_t limit, std::stop_token stop = {})
{
    std::vector<Item> items;
    std::set<std::int64_t> requested;
    std::int64_t page = 1;
    while (!stop.stop_requested()) {
        requested.insert(page);
        Page<Item> answer = co_await fetchPage(page);
        const bool empty = answer.items.empty();
        for (Item& item : answer.items)
            items.push_back(std::move(item));
        if (items.size() > limit || !answer.nextPage || empty || requested.contains(*answer.nextPage))
            break;
        page = *answer.nextPage;
    }
    co_return items;
}

} // namespace vorlix
