// The import window's search over repositories: names and descriptions, as a person searching
// means it, whichever way the comparison is made.
#include "App/GitHub/GitHubImportView.h"

#include <gtest/gtest.h>

namespace vorlix::GitHubRepositoryFilterTests {
namespace {

TEST(GitHubRepositoryFilter, MatchesNamesAndDescriptionsIgnoringCaseAndAccents)
{
    const auto repo = [](std::int64_t id, std::string name, std::optional<std::string> description) {
        GitHubRepository made;
        made.id = id;
        made.name = std::move(name);
        // The owner prefix stands in the full name alone, so the "octo" query below finding
        // nothing shows that full names are not searched.
        made.fullName = "octo/" + made.name;
        made.description = std::move(description);
        return made;
    };
    const std::vector<GitHubRepository> repos { repo(1, "Habit-Tracker", std::nullopt), repo(2, "menu", std::string("Caf\u00e9 menus")),
        repo(3, "CAFE-sign", std::string("")), repo(4, "notes", std::string("Keeps NOTES")) };
    // A blank query lists the whole set, and spaces around a word are ignored. "cafe" finds 2
    // through its accented description and 3 through its capitalised name. "tracker x" finds
    // nothing although "tracker" occurs in 1, because the rest of the query must match too.
    const std::pair<const char*, std::vector<std::int64_t>> cases[] = {
        { "", { 1, 2, 3, 4 } },
        { " \t ", { 1, 2, 3, 4 } },
        { "habit", { 1 } },
        { "  HABIT\t", { 1 } },
        { "cafe", { 2, 3 } },
        { "caf\u00e9", { 2, 3 } },
        { "notes", { 4 } },
        { "octo", {} },
        { "tracker x", {} },
    };
    for (const auto& [query, expected] : cases) {
        SCOPED_TRACE(query);
        std::vector<std::int64_t> found;
        for (const GitHubRepository* match : GitHubImportView::filtered(repos, query))
            found.push_back(match->id);
        // Comparing vectors also checks the order, which has to be that of the input.
        EXPECT_EQ(found, expected);
    }
}

} // namespace
} // namespace vorlix::GitHubRepositoryFilterTests
