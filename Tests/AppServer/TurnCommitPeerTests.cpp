// The commit of a turn with real git: which title it gets (a given one, the model's answer, or
// the default), which model is asked, what a restore preview or a slow answer changes, and
// which branches of a GitHub project are pushed. The title query itself is scripted.
#include "AppServer/Registry/AppServerProjectSession.h"
#include "AppServer/Projects/ProjectFiles.h"
#include "AppServer/Registry/ProjectSessions.h"
#include "AppServer/Turns/TurnCommitter.h"
#include "AppServerTestSupport.h"
#include "Support/AppServer/TitleAnsweringAgent.h"
#include "Support/AppServer/TurnRunnerAccess.h"
#include "GitProjectFixture.h"
#include "Support/AppServer/Settle.h"

#include <gtest/gtest.h>

namespace vorlix::turnCommitPeerTests {
namespace {

namespace fs = std::filesystem;
using test::awaitTask;
using Family = AIModel::Family;

// Commits turns in real repositories and reads the outcome back from git's log, in the project's
// folder and in the origin. Each test adds a project with an uncommitted file, scripts the title
// answer on the server, runs the commit through the turn runner, and compares the message, the
// models asked and the pushed branch. The scripted answer, the event that holds it back and the
// list of models asked live on the server and outlast a single commit, so a test that commits
// several times sets or clears them before each one.
constexpr std::string_view defaultMessage = "Automatic commit of user-requested changes";

class CommitServer : public test::ObservedAppServer {
public:
    // The handler captures this while the base is still being built and the members below do not
    // exist yet, so it may only be called once construction is complete.
    CommitServer(ServiceSession session, std::string commitAuthorEmail, Environment environment)
        : ObservedAppServer(std::move(session), std::move(commitAuthorEmail),
              test::TitleAnsweringAgent::answering(std::move(environment),
                  [this](const AgentParameters& parameters, std::stop_token stop) { return answerTitle(parameters, std::move(stop)); }))
    {
    }

    // The whole text the model returns, tag included; unset stands for a query that brings no
    // answer.
    std::optional<std::string> answer;
    // When set, a query waits on this event before it answers, which lets a test keep a title
    // outstanding.
    std::optional<Event> holdAnswer;
    // One entry per query in the order asked, so an empty list proves that no model was consulted.
    std::vector<AIModel> askedModels;

    // Takes the parameters by value: the coroutine can be suspended while the answer is held, and
    // a reference to the caller's object might not live that long.
    Task<std::optional<std::string>> answerTitle(AgentParameters parameters, std::stop_token stop)
    {
        // Noted before the wait, so a test can see that the query has begun while its answer is
        // still held back. The model must be set, as it is dereferenced unchecked.
        askedModels.push_back(*parameters.model);
        if (holdAnswer)
            co_await holdAnswer->wait(stop);
        // Copied rather than moved, so the same answer remains for a later query.
        auto scripted = answer;
        co_return scripted;
    }
};

class TurnCommit : public test::GitProjectFixture {
protected:
    void SetUp() override
    {
        GitProjectFixture::SetUp();
        m_origin = serveOrigin();
        f = std::make_unique<test::ServerFixture>(VorlixClientEnvironment::makeLocal(1),
            [](ServiceSession session, std::string email, AppServer::Environment environment) -> std::unique_ptr<test::ObservedAppServer> {
                // What the test's git host takes, for every project.
                environment.gitHubAuthHeaders = [](AgentProject::ID, std::stop_token) -> Task<std::optional<std::vector<std::string>>> {
                    co_return std::vector<std::string> { std::string("Authorization: ") + authorization };
                };
                // Every server of this fixture is made here as a CommitServer, which the cast in
                // server() relies on.
                return std::make_unique<CommitServer>(std::move(session), std::move(email), std::move(environment));
            });
    }

    void TearDown() override
    {
        // The branch refreshes a push schedules end with the server's git work.
        awaitTask(server().shutdown());
        test::settle();
        // The server goes after its shutdown has been awaited and before the base fixture is torn
        // down; server() must not be called from here on, as it dereferences this pointer.
        f.reset();
        GitProjectFixture::TearDown();
    }

    CommitServer& server() { return static_cast<CommitServer&>(*f->server); }

    // A GitHub project on `branch` with one pushed commit and one new file left by the turn;
    // its active conversation "c1" has the model given (or none), unless there is none at all.
    fs::path addProject(const AgentProject::ID& projectID, const std::string& branch, std::optional<std::optional<Family>> conversationModel)
    {
        const auto folder = server().agentProvisioning().projectDirectoryURL(projectID);
        fs::create_directories(folder);
        // Naming the branch keeps the result independent of git's configured default branch, which
        // the push rules would otherwise depend on.
        git(folder, { "init", "-q", "-b", branch });
        test::writeFile(folder / "App.swift", "print(1)\n");
        git(folder, { "add", "-A" });
        // The identity is given for this one command, so the commit also works on a machine where
        // git has no user configured.
        git(folder, { "-c", "user.name=Tester", "-c", "user.email=tester@example.com", "commit", "-q", "-m", "First" });
        git(folder, { "remote", "add", "origin", m_origin });
        // Written after the first commit, so it is left untracked and gives the turn something to
        // commit.
        test::writeFile(folder / "Greeting.swift", "struct Greeting {}\n");
        auto record = test::ServerFixture::gitHubProject();
        // Two levels of optional make three cases: std::nullopt adds no conversation, an empty
        // optional<Family> adds "c1" without a model, and a family adds "c1" with that model.
        if (conversationModel) {
            record.conversations.push_back(Conversation { Conversation::ID("c1"), "Chat", Date {}, Date {}, std::nullopt, std::nullopt, *conversationModel });
            record.conversationID = Conversation::ID("c1");
        }
        server().projectRegistry().registerProject(projectID, record);
        return folder;
    }

    // %B prints the whole message, not only its subject, so a second line or an added body would
    // make the comparisons fail.
    std::string lastMessage(const fs::path& folder) const { return git(folder, { "log", "-1", "--format=%B" }); }
    std::string originSubjects(const std::string& branch) const
    {
        // Reads the origin's own repository instead of the project's folder, so a commit shows up
        // only once it has really arrived there.
        return git(m_root, { "--git-dir", (m_root / "served" / "origin.git").string(), "log", "--format=%s", branch }, true);
    }

    std::string m_origin;
    std::unique_ptr<test::ServerFixture> f;
};

TEST_F(TurnCommit, TheTitleIsGivenOrAskedOfTheConversationsModelOrTheDefault)
{
    struct Case {
        const char* name;
        std::optional<std::optional<Family>> conversationModel;
        std::optional<std::string> given;
        std::optional<std::string> answer;
        std::string expected;
        // Unset when no query may be made: with a title already given, or with no conversation to
        // ask for one.
        std::optional<AIModel> asked;
    };
    // Longer than usual subjects but within the bound, so it must come through uncut.
    const std::string longTitle(120, 'w');
    // A given title wins over any answer. A conversation without a model is asked through the
    // current Sonnet. Of a tagged answer the first line is used, trimmed, so "   Add greeting
    // view\nand more" becomes "Add greeting view"; an answer without a tag, or with only blanks
    // inside it, gives the default message.
    const std::vector<Case> cases {
        { "checkpoint title", std::optional<Family> {}, "<commit_title>Checkpoint interrupted turn</commit_title>", "unused",
            "Checkpoint interrupted turn", std::nullopt },
        { "two-line tag", std::optional<Family> {}, std::nullopt, "<commit_title>   Add greeting view\nand more</commit_title>",
            "Add greeting view", AIModel::currentModel(Family::sonnet) },
        { "empty tag", std::optional<Family> {}, std::nullopt, "<commit_title> \n </commit_title>", std::string(defaultMessage),
            AIModel::currentModel(Family::sonnet) },
        { "no tag", std::optional<Family> {}, std::nullopt, "Sure, here it is.", std::string(defaultMessage), AIModel::currentModel(Family::sonnet) },
        { "no answer", std::optional<Family> {}, std::nullopt, std::nullopt, std::string(defaultMessage), AIModel::currentModel(Family::sonnet) },
        { "no conversation", std::nullopt, std::nullopt, "<commit_title>Unused</commit_title>", std::string(defaultMessage), std::nullopt },
        { "haiku", Family::haiku, std::nullopt, "<commit_title>Add greeting view</commit_title>", "Add greeting view",
            AIModel(AIModel::HaikuVersion::v4_5) },
        { "GPT 5.4", Family::gpt5_4, std::nullopt, "<commit_title>Add greeting view</commit_title>", "Add greeting view",
            AIModel(AIModel::GPTVersion::v5_4) },
        { "a long title", std::optional<Family> {}, std::nullopt, "<commit_title>" + longTitle + "</commit_title>", longTitle,
            AIModel::currentModel(Family::sonnet) },
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        // Each case has its own project and so its own repository; otherwise the last commit could
        // be one left by the case before.
        const AgentProject::ID projectID("t" + std::to_string(i));
        const auto folder = addProject(projectID, "main", c.conversationModel);
        server().answer = c.answer;
        server().askedModels.clear();
        awaitTask(test::turnRunner(server()).commitTurnChanges(projectID, std::nullopt, c.given));
        EXPECT_EQ(lastMessage(folder), c.expected);
        // Compares the full list, so a second query for the same commit would fail as well as one
        // to the wrong model.
        EXPECT_EQ(server().askedModels, c.asked ? std::vector<AIModel> { *c.asked } : std::vector<AIModel> {});
    }
}

// The model's title is one line of plain text in the history, whatever the answer held: no
// terminal escapes or other controls (a NUL among them, which git cannot take), no characters
// that reorder the text around them, no invisible characters at its ends, and a bounded length
// cut between two characters; a title with nothing visible left takes the default message.
TEST_F(TurnCommit, TheModelsTitleBecomesOneBoundedLineOfPlainText)
{
    // 5000 times 20 characters makes 100,000. The cut falls right after a repetition's closing
    // space, which is trimmed, hence the expected length of one less than the bound; this holds
    // while the bound is a multiple of 20.
    std::string repeated;
    for (int i = 0; i < 5000; ++i)
        repeated += "Add a greeting view ";
    // Three emoji held together by two zero-width joiners: one visible character of 4+3+4+3+4 = 18
    // bytes. 300 of them make 5400 bytes, which reaches the byte bound before the character bound.
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
    std::string families;
    for (int i = 0; i < 300; ++i)
        families += family;
    std::string bytesCut;
    // The integer division counts the whole groups that fit, since the cut may not split one. With
    // a bound of 1000 bytes, say, it would be 55 groups, or 990 bytes.
    for (std::size_t i = 0; i < AgentProjectGitRepository::commitTitleBytes / family.size(); ++i)
        bytesCut += family;
    // One short of the 200 characters a title may have. A letter with its accent, or an emoji with
    // its skin tone, counts as one character and still fits; the "b" after it is dropped.
    const std::string a199(199, 'a');
    const struct {
        const char* name;
        // A std::string, because a title may contain a NUL. That case passes its length, 12 + 1 +
        // 5 = 18, as the literal would otherwise end at the NUL.
        std::string title;
        std::string expected;
    } cases[] = {
        { "a hundred kilobytes", repeated, repeated.substr(0, AgentProjectGitRepository::commitTitleLength - 1) },
        { "terminal escapes", "\x1b[1;31mRed\x1b[0m \x1b]8;;https://example.com\x07link\x1b]8;;\x1b\\ \x1b(Btitle", "Red link title" },
        { "a NUL", std::string("Add greeting\0 view", 18), "Add greeting view" },
        { "controls only", "\x01\x02\x7f\x1b\u0085", std::string(defaultMessage) },
        { "bidirectional overrides", "Add \u202Eweiv\u202C \u2066greeting\u2069 \u200Fview", "Add weiv greeting view" },
        { "tabs", "Add\tgreeting\x0bview", "Add greeting view" },
        { "a combining accent at the cut", a199 + "e\u0301" + "bc", a199 + "e\u0301" },
        { "an emoji at the cut", a199 + "\U0001F44D\U0001F3FD" + "b", a199 + "\U0001F44D\U0001F3FD" },
        { "more bytes than the bound", families, bytesCut },
        { "zero-width and other invisible characters only", "\u200B\u200D\u2060\uFEFF\u00AD\u3164\u180E \u200B", std::string(defaultMessage) },
        { "zero-width characters at the ends", "\uFEFF\u200BAdd greeting\u200B view\u2060\u200C\u00AD", "Add greeting\u200B view" },
        { "an invisible first line", "\u200B\u200B\nAdd greeting view", "Add greeting view" },
        { "an escape after invisible characters", "\u200B\x1b]0;evil\x07\x1b[2J\nAdd greeting view", "Add greeting view" },
        { "an emoji's own selector and tags at the end", "Add \u2764\uFE0F for \U0001F3F4\U000E0067\U000E0062\U000E0065\U000E006E\U000E0067\U000E007F",
            "Add \u2764\uFE0F for \U0001F3F4\U000E0067\U000E0062\U000E0065\U000E006E\U000E0067\U000E007F" },
    };
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const AgentProject::ID projectID("title" + std::to_string(++number));
        const auto folder = addProject(projectID, "main", std::optional<Family> {});
        server().answer = "<commit_title>" + c.title + "</commit_title>";
        awaitTask(test::turnRunner(server()).commitTurnChanges(projectID, std::nullopt, std::nullopt));
        EXPECT_EQ(lastMessage(folder), c.expected);
        // %s folds the lines of a subject into one, while %B keeps them; both being equal to the
        // expected title shows that the message is a single line.
        EXPECT_EQ(git(folder, { "log", "-1", "--format=%s" }), c.expected);
    }
}

TEST_F(TurnCommit, ARestorePreviewCommitsNothingAndAsksNothing)
{
    const AgentProject::ID projectID("preview");
    const auto folder = addProject(projectID, "main", std::optional<Family> {});
    const auto head = git(folder, { "rev-parse", "HEAD" });
    // Only the server's state says that a preview is shown; the folder still has its new file, so
    // a commit would have had something to record.
    server().projectFiles().restoreStates().set(projectID, AppServerRestoreState::Previewing { GitCommit::ID(head) });
    awaitTask(test::turnRunner(server()).commitTurnChanges(projectID, std::nullopt, std::nullopt));
    EXPECT_EQ(git(folder, { "rev-parse", "HEAD" }), head);
    EXPECT_TRUE(server().askedModels.empty());
}

TEST_F(TurnCommit, AnAnswerThatDoesNotComeWithinAMinuteGivesTheDefaultMessage)
{
    ManualClock clock;
    // From here to the end of the test time moves only when the test advances it. Declared after
    // the clock, so the override ends before the clock is destroyed.
    Clock::Override useClock(clock);
    const AgentProject::ID projectID("slow");
    const auto folder = addProject(projectID, "main", std::optional<Family> {});
    server().answer = "<commit_title>Too late</commit_title>";
    // The event is not set anywhere in this test, so the timeout alone can end the wait for the
    // title.
    server().holdAnswer = Event();
    auto committing = test::turnRunner(server()).commitTurnChanges(projectID, std::nullopt, std::nullopt);
    // The commit was started without being awaited. The clock may only move once the query is
    // under way, or the time would not count towards its wait.
    ASSERT_TRUE(test::spinUntil([&] { return !server().askedModels.empty(); }));
    // Stops one second short of the limit; after settling, the last commit must still be "First".
    // The remaining second then brings the default message, not the late title.
    clock.advance(TurnCommitter::commitTitleTimeout - std::chrono::seconds(1));
    test::settle();
    EXPECT_EQ(lastMessage(folder), "First");
    clock.advance(std::chrono::seconds(1));
    awaitTask(std::move(committing));
    EXPECT_EQ(lastMessage(folder), defaultMessage);
}

TEST_F(TurnCommit, AGitHubProjectPushesOnlyAWorkBranch)
{
    // All four projects share one origin but use different branch names, so a commit found on one
    // branch cannot come from another project.
    for (const std::string branch : { "main", "master", "trunk", "add-greeting" }) {
        SCOPED_TRACE(branch);
        const AgentProject::ID projectID("gh-" + branch);
        const auto folder = addProject(projectID, branch, std::optional<Family> {});
        server().answer = "<commit_title>Add greeting view</commit_title>";
        awaitTask(test::turnRunner(server()).commitTurnChanges(projectID, std::nullopt, std::nullopt));
        EXPECT_EQ(lastMessage(folder), "Add greeting view");
        const bool pushed = originSubjects(branch).find("Add greeting view") != std::string::npos;
        // The commit itself is made on every branch; only the push depends on the name, and
        // "main", "master" and "trunk" are kept back.
        EXPECT_EQ(pushed, branch == "add-greeting");
    }
}

// A stopped turn's checkpoint goes where a finished turn's commit goes, without asking a model.
TEST_F(TurnCommit, AnInterruptedTurnsCheckpointIsPushedAsATurnsCommitIs)
{
    const AgentProject::ID projectID("stopped");
    // Uses the one branch name of the test above that is pushed; on "main" the checkpoint would
    // stay local and the check of the origin would fail.
    const auto folder = addProject(projectID, "add-greeting", std::optional<Family> {});
    server().projectSessions().projectSession(projectID);
    awaitTask(test::turnRunner(server()).commitInterruptedTurn(projectID, Conversation::ID("c1")));
    EXPECT_EQ(lastMessage(folder), "Checkpoint interrupted turn");
    EXPECT_NE(originSubjects("add-greeting").find("Checkpoint interrupted turn"), std::string::npos) << originSubjects("add-greeting");
    EXPECT_TRUE(server().askedModels.empty());
}

} // namespace
} // namespace vorlix::turnCommitPeerTests
