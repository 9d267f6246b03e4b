// The session picker's rows as the controller builds them from its per-project states: one
// table over the states a controller can hold, compared field by field.
#include "ProjectClient/Controller/AgentProjectController.h"
#include "ProjectClient/Controller/SessionRelativeDateStyle.h"
#include "Base/Core/Error.h"
#include "Support/AppServer/Settle.h"
#include "Support/AppServer/UnreachableClient.h"
#include "Support/AwaitTask.h"

#include <gtest/gtest.h>

#include <unicode/locid.h>

#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace vorlix::agentProjectSessionRowsTests {
namespace {

// createdAt is the same for each conversation built here, so a date that shows up in a row can
// only have come from lastMessageAt. The designated initializers have to follow the declaration
// order of the members, or the call does not compile.
Conversation conversation(const std::string& id, const std::string& name, double lastMessageAt, std::optional<std::string> branch = std::nullopt)
{
    return Conversation { .id = Conversation::ID(id), .name = name, .createdAt = Date(1), .lastMessageAt = Date(lastMessageAt), .branch = std::move(branch) };
}

struct Rig : test::OfflineControllerRig {
    // Puts the state straight into the controller's map, so no project list has to arrive first.
    // The caller gets the same object the map holds, which is why fields set on it afterwards show
    // up in the rows. A second add with the same id replaces the first state.
    std::shared_ptr<AgentProjectState> add(const std::string& id)
    {
        auto state = std::make_shared<AgentProjectState>();
        controller->statesByID.mutate([&](auto& states) { states[AgentProject::ID(id)] = state; });
        return state;
    }
    // The shared import ID is what makes these projects siblings, because the rows are picked by
    // the import passed in. A state from plain add joins them only if a test gives it that import.
    std::shared_ptr<AgentProjectState> sibling(const std::string& id, double updatedAt)
    {
        auto state = add(id);
        state->githubImportID.set(GitHubImport::ID("import-1"));
        state->projectUpdatedAt.set(Date(updatedAt));
        return state;
    }
    // The subscription names project "x" whatever state it goes into. That does no harm, as rows
    // do not take their project from it: the state added as "talked" still yields the row
    // "talked".
    static void transcript(AgentProjectState& state, std::vector<Conversation> conversations, std::optional<std::string> active = std::nullopt,
        std::optional<std::string> pending = std::nullopt)
    {
        auto subscription = std::make_shared<Subscription<TranscriptSubscription>>(TranscriptSubscription { AgentProject::ID("x") }, SubscriptionID());
        subscription->updateState([&](auto& s) {
            s.conversations = std::move(conversations);
            // Marks the transcript as loaded. Without the flag the state would count as still
            // waiting, and a saved transcript could be shown instead.
            s.hasReceivedSnapshot = true;
            if (active)
                s.activeConversationID = Conversation::ID(*active);
            if (pending)
                s.pendingActiveConversationID = Conversation::ID(*pending);
        });
        state.transcriptSubscription.set(subscription);
    }
    // With live false the name goes only into the saved content state and no subscription is set,
    // so the branch has to be found without any live content. With live true it is the other way
    // round, and nothing is saved.
    static void branch(AgentProjectState& state, std::optional<std::string> name, bool live = true)
    {
        if (!live) {
            AgentProjectState::ContentState saved;
            saved.currentBranchName = std::move(name);
            state.previousProjectContentState.set(saved);
            return;
        }
        auto subscription = std::make_shared<Subscription<ProjectContentSubscription>>(ProjectContentSubscription { AgentProject::ID("x") }, SubscriptionID());
        subscription->updateState([&](auto& s) {
            s.currentBranchName = std::move(name);
            s.hasReceivedSnapshot = true;
        });
        state.projectContentSubscription.set(subscription);
    }
};

// The date is optional here but not in conversationRow, because a project without conversations
// still gets a row, while a conversation row has a conversation to date it.
SessionRow siblingRow(const std::string& id, std::string name, std::optional<std::string> branch, std::optional<double> at, bool active)
{
    return SessionRow { SessionRow::Kind::sibling(AgentProject::ID(id)), std::move(name), std::move(branch),
        at ? std::optional(Date(*at)) : std::nullopt, active };
}

SessionRow conversationRow(const std::string& id, std::string name, std::optional<std::string> branch, double at, bool active)
{
    return SessionRow { SessionRow::Kind::conversation(Conversation::ID(id)), std::move(name), std::move(branch), Date(at), active };
}

TEST(SessionRows, SiblingRowsFollowTheImportsProjectsNewestFirstAndMarkOnlyTheGivenOne)
{
    Rig rig;
    // Named from its live transcript, whose first conversation wins.
    Rig::transcript(*rig.sibling("talked", 30), { conversation("c1", "Add login", 50, "feature/login"), conversation("c2", "Other", 60) });
    // Without a transcript, the listed conversations; an unnamed one reads as a new session.
    rig.sibling("listed", 20)->listConversations.set({ conversation("c3", "", 40, "main") });
    rig.sibling("fresh", 10);
    rig.add("unrelated")->githubImportID.set(GitHubImport::ID("import-2"));

    // The dates are those of the conversation that names the row, not the projects' own update
    // times of 30, 20 and 10. "talked" shows 50 from c1 although c2 was active later, at 60.
    // "fresh" has no conversation, so it has neither branch nor date.
    const std::vector<SessionRow> expected {
        siblingRow("talked", "Add login", "feature/login", 50, false),
        siblingRow("listed", "New Session", "main", 40, true),
        siblingRow("fresh", "New Session", std::nullopt, std::nullopt, false),
    };
    EXPECT_EQ(rig.controller->projectList().siblingSessionRows(GitHubImport::ID("import-1"), AgentProject::ID("listed")), expected);
    // A project outside the list, and one that differs only in case, make no row active.
    for (const auto* active : { "unrelated", "LISTED" }) {
        for (const auto& row : rig.controller->projectList().siblingSessionRows(GitHubImport::ID("import-1"), AgentProject::ID(active)))
            EXPECT_FALSE(row.isActive) << active << " " << row.id();
    }
    // An import that no project belongs to gives an empty list, even though the project passed as
    // active exists.
    EXPECT_TRUE(rig.controller->projectList().siblingSessionRows(GitHubImport::ID("none"), AgentProject::ID("talked")).empty());
}

TEST(SessionRows, ConversationRowsNameEachConversationAndMarkTheCurrentOne)
{
    struct Case {
        const char* what;
        // Fills in a state that is already in the controller's map, before the rows are read.
        std::function<void(AgentProjectState&)> prepare;
        std::vector<SessionRow> expected;
    };
    // Only a truly empty name is replaced, by "New Conversation". The two blanks of c2 are a name
    // and stay as they are, so names are not trimmed.
    const std::vector<Conversation> listed { conversation("c1", "", 10), conversation("c2", "  ", 20, "topic"), conversation("c3", "Fix it", 30) };
    // The lambdas capture listed by reference, which holds because they run before this test
    // returns. In the pending case the transcript has c3 active and c4 pending, and only c4 is
    // marked, so a choice shows before it is confirmed.
    const std::vector<Case> cases {
        { "no conversation", [](AgentProjectState&) { }, {} },
        { "listed, none active", [&](AgentProjectState& s) { s.listConversations.set(listed); },
            { conversationRow("c1", "New Conversation", std::nullopt, 10, false), conversationRow("c2", "  ", "topic", 20, false),
                conversationRow("c3", "Fix it", std::nullopt, 30, false) } },
        { "listed with the list's active one",
            [&](AgentProjectState& s) {
                s.listConversations.set(listed);
                s.listConversationID.set(Conversation::ID("c2"));
            },
            { conversationRow("c1", "New Conversation", std::nullopt, 10, false), conversationRow("c2", "  ", "topic", 20, true),
                conversationRow("c3", "Fix it", std::nullopt, 30, false) } },
        { "a transcript's own list, whose pending choice wins",
            [&](AgentProjectState& s) { Rig::transcript(s, { conversation("c3", "Fix it", 30), conversation("c4", "New", 40) }, "c3", "c4"); },
            { conversationRow("c3", "Fix it", std::nullopt, 30, false), conversationRow("c4", "New", std::nullopt, 40, true) } },
        { "an active identifier that names no listed conversation",
            [&](AgentProjectState& s) {
                s.listConversations.set(listed);
                // Identifiers compare with case, so "C3" does not match c3. No row is then marked,
                // and there is no fall back to the first or newest one.
                s.listConversationID.set(Conversation::ID("C3"));
            },
            { conversationRow("c1", "New Conversation", std::nullopt, 10, false), conversationRow("c2", "  ", "topic", 20, false),
                conversationRow("c3", "Fix it", std::nullopt, 30, false) } },
    };
    for (const auto& c : cases) {
        // A new controller for each case keeps one case's conversations from reaching the next,
        // since they all use "p1".
        Rig rig;
        c.prepare(*rig.add("p1"));
        EXPECT_EQ(rig.controller->projectList().conversationSessionRows(AgentProject::ID("p1")), c.expected) << c.what;
    }
    Rig rig;
    EXPECT_TRUE(rig.controller->projectList().conversationSessionRows(AgentProject::ID("unknown")).empty());
}

TEST(SessionRows, IdentifiersNameTheKindAndRowsCompareAndHashOnEveryField)
{
    const auto row = conversationRow("abc-1", "Name", "b", 5, true);
    // The prefix keeps a project and a conversation with the same identifier text apart wherever
    // rows are keyed by this string.
    EXPECT_EQ(row.id(), "conversation:abc-1");
    EXPECT_EQ(siblingRow("p-9", "N", std::nullopt, std::nullopt, false).id(), "sibling:p-9");
    // The same text as another kind is another row.
    EXPECT_NE(siblingRow("abc-1", "Name", "b", 5, true), row);
    auto otherBranch = row;
    otherBranch.branch.reset();
    auto otherDate = row;
    otherDate.lastMessageAt.reset();
    auto inactive = row;
    inactive.isActive = false;
    // Five rows go in and four stay: the repeated row is dropped, while each copy that differs in
    // one field is kept. Equality that ignored the branch, the date or the active mark would leave
    // fewer.
    std::unordered_set<SessionRow> rows { row, otherBranch, otherDate, inactive, row };
    EXPECT_EQ(rows.size(), 4u);
}

TEST(SessionRows, AFeatureBranchIsAKnownBranchThatIsNoDefaultOne)
{
    struct Case {
        std::optional<std::string> branch;
        bool live;
        bool expected;
    };
    // Surrounding white space is trimmed before the comparison, so " main\n" is a default branch.
    // Case is kept, so "Main" is not one and counts as a feature branch. An unknown branch gives
    // false rather than a guess.
    const std::vector<Case> cases {
        { " main\n", true, false },
        { "master", true, false },
        { "trunk", false, false },
        { "Main", true, true },
        { "feature/login", false, true },
        { std::nullopt, true, false },
    };
    for (const auto& c : cases) {
        Rig rig;
        Rig::branch(*rig.add("p1"), c.branch, c.live);
        EXPECT_EQ(rig.controller->projectList().isOnFeatureBranch(AgentProject::ID("p1")), c.expected) << c.branch.value_or("(none)") << " live " << c.live;
    }
    Rig rig;
    rig.add("p1");
    // A state with no content at all and a project the controller does not know both answer false,
    // like an unknown branch.
    EXPECT_FALSE(rig.controller->projectList().isOnFeatureBranch(AgentProject::ID("p1")));
    EXPECT_FALSE(rig.controller->projectList().isOnFeatureBranch(AgentProject::ID("unknown")));
}

TEST(SessionRows, LastMessagesReadInTheLargestWholeUnitFromAMinuteToAYear)
{
    UErrorCode status = U_ZERO_ERROR;
    // The default locale belongs to the whole process and decides the wording, so it has to be
    // read before it is replaced and put back at the end.
    const icu::Locale before = icu::Locale::getDefault();
    icu::Locale::setDefault(icu::Locale("en_US"), status);
    // 2024-05-15 12:00:00 UTC.
    const auto anchor = Date::fromUnix(1715774400);
    const auto style = SessionRelativeDateStyle::sessionRelativeNoSeconds(anchor);
    const struct {
        // Offset from the anchor, which the style takes as the present: negative is past, positive
        // is future.
        double seconds;
        const char* text;
    } cases[] = {
        { -20, "this minute" },
        { 0, "this minute" },
        { -90, "1 minute ago" },
        { -2 * 3600 - 59, "2 hours ago" },
        { -86400, "yesterday" },
        { 3 * 86400, "in 3 days" },
        { -8 * 86400, "last week" },
        { -70 * 86400, "2 months ago" },
        { -400 * 86400, "last year" },
    };
    // Units are cut, not rounded: 90 seconds are 1 minute, 7259 seconds 2 hours, 8 days one week.
    // EXPECT_EQ carries on after a mismatch, so the locale is still restored below. An ASSERT here
    // would return early and leave en_US set for later tests.
    for (const auto& c : cases)
        EXPECT_EQ(style.format(anchor.addingTimeInterval(c.seconds)), c.text) << c.seconds;
    icu::Locale::setDefault(before, status);
}

} // namespace
} // namespace vorlix::agentProjectSessionRowsTests
