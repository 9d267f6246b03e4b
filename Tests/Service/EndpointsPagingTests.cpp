#include "Service/Endpoints/PageCollector.h"

#include "Support/AwaitTask.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

using namespace vorlix;

namespace {

// A scripted listing: each page number maps to its items and the page it names next.
struct ScriptedPages {
    std::map<std::int64_t, Page<int>> pages;
    std::vector<std::int64_t> asked;
    std::function<void(std::int64_t)> afterAnswer;

    std::function<Task<Page<int>>(std::int64_t)> fetcher()
    {
        return [this](std::int64_t page) -> Task<Page<int>> {
            asked.push_back(page);
            const auto found = pages.find(page);
            if (found == pages.end())
                throw std::runtime_error("page " + std::to_string(page) + " failed");
            if (afterAnswer)
                afterAnswer(page);
            // A copy: a page may be asked for again.
            Page<int> answer = found->second;
            co_return answer;
        };
    }
};

Page<int> page(int count, std::optional<std::int64_t> next, int first = 0)
{
    Page<int> result;
    for (int i = 0; i < count; ++i)
        result.items.push_back(first + i);
    result.nextPage = next;
    return result;
}

} // namespace

TEST(EndpointsPaging, FollowsNextPagesUntilAStopCondition)
{
    const struct {
        const char* name;
        std::map<std::int64_t, Page<int>> pages;
        std::vector<std::int64_t> asked;
        std::size_t collected;
    } cases[] = {
        { "single page", { { 1, page(3, std::nullopt) } }, { 1 }, 3 },
        { "jumps to the named page", { { 1, page(2, 5) }, { 5, page(1, std::nullopt) } }, { 1, 5 }, 3 },
        { "empty page ends the listing", { { 1, page(2, 2) }, { 2, page(0, 3) }, { 3, page(1, std::nullopt) } }, { 1, 2 }, 2 },
        { "repeated page ends the listing", { { 1, page(2, 2) }, { 2, page(2, 1) } }, { 1, 2 }, 4 },
        { "page naming itself", { { 1, page(2, 1) } }, { 1 }, 2 },
    };
    for (const auto& c : cases) {
        ScriptedPages script { c.pages, {}, {} };
        const auto items = test::awaitTask(collectPages<int>(script.fetcher(), 1000, {}));
        EXPECT_EQ(script.asked, c.asked) << c.name;
        EXPECT_EQ(items.size(), c.collected) << c.name;
    }
}

TEST(EndpointsPaging, StopsOnlyOnceMoreThanTheLimitIsHeld)
{
    ScriptedPages script;
    for (std::int64_t n = 1; n <= 20; ++n)
        script.pages[n] = page(100, n + 1, int(n * 100));
    const auto items = test::awaitTask(collectPages<int>(script.fetcher(), 1000, {}));
    EXPECT_EQ(script.asked.size(), 11u);
    ASSERT_EQ(items.size(), 1100u);
    EXPECT_EQ(items.front(), 100);
    EXPECT_EQ(items.back(), 1199);
}

TEST(EndpointsPaging, CancellationReturnsWhatWasCollected)
{
    std::stop_source alreadyStopped;
    alreadyStopped.request_stop();
    ScriptedPages untouched { { { 1, page(1, std::nullopt) } }, {}, {} };
    EXPECT_TRUE(test::awaitTask(collectPages<int>(untouched.fetcher(), 1000, alreadyStopped.get_token())).empty());
    EXPECT_TRUE(untouched.asked.empty());

    std::stop_source stop;
    ScriptedPages script { { { 1, page(2, 2) }, { 2, page(2, 3, 2) }, { 3, page(2, std::nullopt) } }, {}, {} };
    script.afterAnswer = [&](std::int64_t n) {
        if (n == 2)
            stop.request_stop();
    };
    const auto items = test::awaitTask(collectPages<int>(script.fetcher(), 1000, stop.get_token()));
    EXPECT_EQ(script.asked, (std::vector<std::int64_t> { 1, 2 }));
    EXPECT_EQ(items, (std::vector<int> { 0, 1, 2, 3 }));
}

TEST(EndpointsPaging, AFailingPageFailsTheWholeListing)
{
    ScriptedPages script { { { 1, page(2, 2) } }, {}, {} };
    EXPECT_THROW(test::awaitTask(collectPages<int>(script.fetcher(), 1000, {})), std::runtime_error);
    EXPECT_EQ(script.asked, (std::vector<std::int64_t> { 1, 2 }));
}
