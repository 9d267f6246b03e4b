// Every call of the app's endpoint groups against the local service, through the endpoints'
// own functions: each is answered as the service would, or refused in the service's own error
// shape, whose message the app shows. The table is checked against the endpoint sources, so an
// endpoint added without a row here fails.
#include "Service/Endpoints/AgentProjectEndpoints.h"
#include "Service/Endpoints/ClassicProjectEndpoints.h"
#include "Service/Endpoints/DeployEndpoints.h"
#include "Service/Endpoints/FeedbackEndpoints.h"
#include "Service/Endpoints/GitHubEndpoints.h"
#include "Service/Endpoints/LoginRequestEndpoints.h"
#include "Service/Endpoints/MCPServerEndpoints.h"
#include "Service/Endpoints/MessageCreditEndpoints.h"
#include "Service/Endpoints/ResponseFeedbackEndpoints.h"
#include "Service/Endpoints/SignInEndpoints.h"
#include "Service/Transport/JSONRequest.h"
#include "Service/Transport/VorlixClientError.h"
#include "LocalService/LocalService.h"
#include "Net/HTTP/URLSessionHTTPClient.h"
#include "Base/Process/Process.h"
#include "Support/AwaitTask.h"
#include "Support/Files.h"
#include "Support/TemporaryHome.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace vorlix;
namespace fs = std::filesystem;

namespace {

// Drives the app's endpoint functions over HTTP against a LocalService running inside the test
// process, with its data in a temporary folder. The fixture starts the service, then points a
// client at the port it reports; awaitTask turns the event loop so that the service can answer
// while a test waits. The table test compares its row names with those found in the endpoint
// sources, then runs the rows in order, because later rows use what earlier ones made. An outcome
// says whether a row must return or throw a VorlixClientError. The remaining tests follow single
// stories through unknown routes, git hosting and message credits.
enum class Outcome {
    served, // answered as the service answers it, and the answer decodes
    refused, // an error status with the service's error body
};

// One line of the table: the names it accounts for in the coverage check, the expected outcome,
// and the call itself, which does not start until the run loop invokes it.
struct Row {
    // The endpoint functions the row calls (a helper of one counts as the endpoint).
    std::vector<std::string> functions;
    Outcome outcome;
    // The stored lambda is a coroutine that reads its captures through the closure object, even
    // after it has been suspended. The row must therefore outlive the task it returns; calling it
    // from the table ensures that, whereas a temporary lambda would leave the captures dangling.
    std::function<Task<>()> call;
};

// The functions of Sources/Service/Endpoints that call the service: every one defined at the
// start of a line whose body reaches a client.
std::set<std::string> endpointFunctions()
{
    // A set, so overloads that share a name count once and a single row covers them.
    std::set<std::string> names;
    // Multiline mode ties ^ and $ to line ends, and the dot also matches newlines so that a body
    // can span lines. The lazy third group stops at the first line that is a lone closing brace in
    // the first column; indented braces inside the body do not end it. Group 1 is the name, group
    // 2 the parameters and group 3 the body. A definition laid out differently, such as with its
    // opening brace on the signature line, is not found.
    const QRegularExpression definition(QStringLiteral("^Task<.*?> (\\w+)\\(([^{]*?)\\)\\n\\{\\n(.*?)\\n\\}$"),
        QRegularExpression::MultilineOption | QRegularExpression::DotMatchesEverythingOption);
    // Reads the sources from the checkout named at build time, without descending into subfolders.
    // A missing folder makes directory_iterator throw, so the test fails instead of scanning
    // nothing.
    for (const auto& entry : fs::directory_iterator(fs::path(VORLIX_SOURCE_DIR) / "Sources" / "Service" / "Endpoints")) {
        if (entry.path().extension() != ".cpp")
            continue;
        const QString text = QString::fromStdString(test::readFile(entry.path()));
        for (auto it = definition.globalMatch(text); it.hasNext();) {
            const auto match = it.next();
            // A textual test: a body with "client.get(...)" counts, but one that merely hands the
            // client on, as in "helper(client, id)", does not. In that case the helper is
            // collected under its own name, which is why a row can list two functions.
            if (match.captured(3).contains(QStringLiteral("client.")))
                names.insert(match.captured(1).toStdString());
        }
    }
    return names;
}

// One fixed app identity for the launch and message credit calls, so that each of them describes
// the same app to the service.
AppInfo app()
{
    return AppInfo { "app.vorlix.vorlix", "1", "1.0", Platform::macOS };
}

// GoogleTest builds a new fixture for each test, so projects, credits and the session do not carry
// over from one test to the next. Within a test they do persist, which the table and the git test
// rely on.
class ServiceEndpoints : public ::testing::Test {
protected:
    // Must be declared before m_environment, whose initializer asks the running service for its
    // port. Members are destroyed in reverse order, so the service also outlives the HTTP client
    // member that talks to it.
    LocalService m_service { test::temporaryRoot() / "service", 0, 0 };
    std::shared_ptr<URLSessionHTTPClient> m_http = std::make_shared<URLSessionHTTPClient>();
    VorlixClientEnvironment m_environment = VorlixClientEnvironment::makeLocal(m_service.port());

    // Builds a new client on each call, with the session token the service reports at that moment.
    AuthenticatedAPIClient client() const { return AuthenticatedAPIClient(m_http, m_service.sessionToken(), m_environment); }
    // Carries no session token of its own. Calls such as me take the token as an argument instead,
    // which is how a signed-out client can still ask about the account.
    APIClient signedOut() const { return APIClient(m_http, m_environment); }
};

// Works in two passes: first the names are checked against the sources, then each row is run and
// its outcome judged. A served row has to finish without throwing; the values it returns are not
// compared here, apart from those that later rows need.
TEST_F(ServiceEndpoints, EveryEndpointIsServedOrRefusedInTheServicesErrorShape)
{
    // The caller picks the project's id, so the rows can be written before the project exists. The
    // create row has to run before the other rows that use this id, including the deploy rows that
    // reach it through the reference.
    const AgentProject::ID created("p-table");
    const ProjectReference reference(created);
    // Shared by the attemptSendMessage row and the two refund rows, which look up the charge by
    // this id. With a different id in each row, the refund rows would ask about a message that was
    // never charged.
    const MessageID charged;
    // Empty until the shareAgentProject row fills it in; the share lookup and the remix row read
    // it afterwards. The lambdas capture it by reference, so they see the later value and not the
    // empty string present when the table is built.
    std::string shareID;
    // Set by the remix row and read with value() by the delete row, which throws if no remix was
    // made. Deleting the remix rather than the first project keeps that project in place for the
    // deploy rows further down.
    std::optional<AgentProject::ID> remixed;
    const MCPInstallInput server { "docs", "Docs", UserMCPServer::Transport::http, QUrl(QStringLiteral("https://mcp.example/docs")),
        std::nullopt, std::nullopt, std::nullopt, std::nullopt };

    // Braced temporaries cannot sit inside a co_await expression (g++ 12): the arguments live here.
    const std::map<std::string, std::string> headers { { "Authorization", "Bearer docs-key" } };
    const std::vector<ClassicProject::ID> noProjects;
    const std::vector<FeedbackImage> noImages;
    const std::vector<std::string> none;
    const AppIcon icon { AppIcon::MediaType::png, "iVBORw0KGgo=" };
    const AIUsage usage;

    using O = Outcome;
    // The order is part of the test. Projects are created before they are changed, shared and
    // remixed, the store account is connected before the deploy calls and disconnected after them,
    // and a message is charged before it is refunded. A new row belongs after whatever it depends
    // on and before logout.
    const std::vector<Row> rows {
        { { "launchInfo" }, O::served, [&]() -> Task<> { co_await launchInfo(signedOut(), app()); } },
        { { "requestVerificationCode" }, O::refused, [&]() -> Task<> { co_await requestVerificationCode(signedOut(), "a@example.com"); } },
        { { "confirmVerificationCode" }, O::refused,
            [&]() -> Task<> { co_await confirmVerificationCode(signedOut(), VerificationCodeID("c1"), "123456"); } },
        { { "signInWithApple" }, O::refused, [&]() -> Task<> { co_await signInWithApple(signedOut(), "identity", "client"); } },
        { { "signInWithGoogle" }, O::refused, [&]() -> Task<> { co_await signInWithGoogle(signedOut(), "identity", "client"); } },
        { { "exchangeHandoffCode" }, O::refused, [&]() -> Task<> { co_await exchangeHandoffCode(signedOut(), "made-up", "verifier"); } },
        { { "me" }, O::served, [&]() -> Task<> { co_await me(signedOut(), m_service.sessionToken()); } },
        { { "goRecord" }, O::refused, [&]() -> Task<> { co_await goRecord(signedOut(), "abc"); } },
        { { "updateInstructions" }, O::served, [&]() -> Task<> { co_await updateInstructions(client(), "Be brief."); } },
        { { "deleteAccount" }, O::refused, [&]() -> Task<> { co_await deleteAccount(client()); } },

        { { "agentProjects" }, O::served, [&]() -> Task<> { co_await agentProjects(client()); } },
        { { "createAgentProject" }, O::served, [&]() -> Task<> { co_await createAgentProject(client(), created, "Table"); } },
        { { "updateAgentProject" }, O::served, [&]() -> Task<> { co_await updateAgentProject(client(), created, "Renamed"); } },
        { { "setAgentProjectAppIcon" }, O::served, [&]() -> Task<> { co_await setAgentProjectAppIcon(client(), created, icon); } },
        { { "shareAgentProject" }, O::served,
            [&]() -> Task<> {
                // The share id is the last path segment: section with index -1 takes the text
                // after the final slash, so a path "/share/abc" gives "abc".
                const QUrl url = co_await shareAgentProject(client(), created);
                shareID = url.path().section('/', -1).toStdString();
            } },
        { { "agentProjectShare" }, O::served, [&]() -> Task<> { co_await agentProjectShare(client(), shareID); } },
        { { "remixAgentProject" }, O::served, [&]() -> Task<> { remixed = (co_await remixAgentProject(client(), shareID, false)).id; } },
        { { "approveAgentProjectFirstRun" }, O::served, [&]() -> Task<> { co_await approveAgentProjectFirstRun(client(), created); } },
        { { "deleteAgentProject" }, O::served, [&]() -> Task<> { co_await deleteAgentProject(client(), remixed.value()); } },

        { { "deleteProjects" }, O::served, [&]() -> Task<> { co_await deleteProjects(client(), noProjects); } },
        { { "remixProject", "postForProject" }, O::refused,
            [&]() -> Task<> { co_await remixProject(client(), ClassicProject::ID("c1")); } },
        { { "remixSharedProject" }, O::refused, [&]() -> Task<> { co_await remixSharedProject(client(), "abc"); } },
        { { "duplicateProject" }, O::refused, [&]() -> Task<> { co_await duplicateProject(client(), ClassicProject::ID("c1")); } },
        { { "learnProject" }, O::refused, [&]() -> Task<> { co_await learnProject(client(), ClassicProject::ID("c1")); } },
        { { "shareURL" }, O::refused, [&]() -> Task<> { co_await shareURL(client(), ClassicProject::ID("c1")); } },
        { { "deleteAppIcon" }, O::refused, [&]() -> Task<> { co_await deleteAppIcon(client(), ClassicProject::ID("c1")); } },

        { { "appStoreAccount" }, O::served, [&]() -> Task<> { co_await appStoreAccount(client()); } },
        { { "connectAppStoreAccount" }, O::served, [&]() -> Task<> { co_await connectAppStoreAccount(client(), "K1", "I1", "key data"); } },
        { { "deployableApps" }, O::served, [&]() -> Task<> { co_await deployableApps(client()); } },
        { { "fetchDeployProject" }, O::served, [&]() -> Task<> { co_await fetchDeployProject(client(), reference); } },
        { { "createDeployApp" }, O::served, [&]() -> Task<> { co_await createDeployApp(client(), reference, "app.vorlix.table"); } },
        { { "connectDeployProject" }, O::served, [&]() -> Task<> { co_await connectDeployProject(client(), reference); } },
        { { "connectExistingApp" }, O::served,
            [&]() -> Task<> { co_await connectExistingApp(client(), reference, "6400000001", "app.vorlix.Demo", "Demo"); } },
        { { "requestTestFlight" }, O::served, [&]() -> Task<> { co_await requestTestFlight(client(), reference); } },
        { { "fetchDistributionSigning" }, O::served, [&]() -> Task<> { co_await fetchDistributionSigning(client(), reference); } },
        { { "fetchDevelopmentSigning" }, O::refused, [&]() -> Task<> { co_await fetchDevelopmentSigning(client(), "udid-1", "Phone"); } },
        { { "reportBuild" }, O::served,
            [&]() -> Task<> { co_await reportBuild(client(), reference, "1.0", 1, "completed", std::nullopt, std::nullopt); } },
        { { "deleteDeployProject" }, O::served, [&]() -> Task<> { co_await deleteDeployProject(client(), reference); } },
        { { "disconnectAppStoreAccount" }, O::served, [&]() -> Task<> { co_await disconnectAppStoreAccount(client()); } },

        { { "submitFeedback" }, O::served,
            [&]() -> Task<> {
                co_await submitFeedback(client(), "Title", "It works.", noImages, reference, none, none, std::nullopt, std::nullopt,
                    std::nullopt, false, false);
            } },
        { { "submitResponseFeedback" }, O::served,
            [&]() -> Task<> { co_await submitResponseFeedback(client(), MessageID(), ResponseFeedbackSentiment::positive, "Nice"); } },

        { { "gitHubAccount" }, O::served, [&]() -> Task<> { co_await gitHubAccount(client()); } },
        { { "startGitHubOAuth" }, O::served, [&]() -> Task<> { co_await startGitHubOAuth(client(), "github/connect/start"); } },
        { { "completeGitHubConnect" }, O::served, [&]() -> Task<> { co_await completeGitHubConnect(client(), "code"); } },
        { { "gitHubRepositories", "fetchRepositoryPage" }, O::served,
            [&]() -> Task<> { co_await gitHubRepositories(client(), LocalGitHub::installationID); } },
        { { "gitHubCloneToken" }, O::served, [&]() -> Task<> { co_await gitHubCloneToken(client(), LocalGitHub::installationID); } },
        { { "gitHubUserToken" }, O::served, [&]() -> Task<> { co_await gitHubUserToken(client()); } },

        { { "loginRequest" }, O::refused, [&]() -> Task<> { co_await loginRequest(client(), LoginRequest::ID("nobody")); } },
        { { "verifyLoginRequest" }, O::refused, [&]() -> Task<> { co_await verifyLoginRequest(client(), LoginRequest::ID("nobody")); } },

        { { "mcpServers" }, O::served, [&]() -> Task<> { co_await mcpServers(client()); } },
        { { "resolvedMCPServers" }, O::served, [&]() -> Task<> { co_await resolvedMCPServers(client()); } },
        { { "beginMCPInstall" }, O::served, [&]() -> Task<> { co_await beginMCPInstall(client(), server); } },
        { { "installMCPServerWithStaticAuth" }, O::served,
            [&]() -> Task<> { co_await installMCPServerWithStaticAuth(client(), server, headers); } },
        { { "reauthenticateMCPServer" }, O::refused, [&]() -> Task<> { co_await reauthenticateMCPServer(client(), "nobody"); } },

        { { "canSendMessage" }, O::served, [&]() -> Task<> { co_await canSendMessage(client(), false, 125, app()); } },
        { { "attemptSendMessage" }, O::served,
            [&]() -> Task<> { co_await attemptSendMessage(client(), false, 125, app(), usage, charged, AIModel::Family::sonnet); } },
        { { "trackAgentSend" }, O::served,
            [&]() -> Task<> { co_await trackAgentSend(client(), app(), created.base, std::nullopt, std::nullopt); } },
        { { "canRefundMessage" }, O::served, [&]() -> Task<> { co_await canRefundMessage(client(), charged); } },
        { { "attemptRefund" }, O::served, [&]() -> Task<> { co_await attemptRefund(client(), charged, app()); } },
        { { "messageUsage" }, O::served, [&]() -> Task<> { co_await messageUsage(client()); } },
        // Last: it ends the session the rows above use.
        { { "logout" }, O::served, [&]() -> Task<> { co_await logout(client()); } },
    };

    std::set<std::string> covered;
    for (const Row& row : rows)
        covered.insert(row.functions.begin(), row.functions.end());
    const std::set<std::string> endpoints = endpointFunctions();
    // An empty set would let the loop below pass without checking a single name. The floor turns a
    // scan that has stopped matching, for example after a change of brace style, into a failure
    // here.
    ASSERT_GT(endpoints.size(), 40u) << "the endpoint sources were not read";
    // The check runs in one direction: a name found in the sources must have a row, while a row
    // may name a function that the scan did not collect.
    for (const std::string& name : endpoints)
        EXPECT_TRUE(covered.contains(name)) << name << " calls the service and has no row here: give the local service its route";

    for (const Row& row : rows) {
        SCOPED_TRACE(row.functions.front());
        try {
            // Waits for the call to finish and rethrows what it threw, so both outcomes are judged
            // in this one place. An exception of another type is not caught below and ends the
            // test at this row.
            test::awaitTask(row.call());
            EXPECT_EQ(row.outcome, Outcome::served) << "answered where the service refuses";
        } catch (const VorlixClientError& error) {
            // Reached when the service or the client reported an error. For a row marked served
            // this is the failure, and the description says what went wrong.
            EXPECT_EQ(row.outcome, Outcome::refused) << error.description();
            const auto kind = error.errorCase();
            // Not every error counts as a refusal: a VorlixClientError of another case fails the
            // row even where a refusal is expected.
            EXPECT_TRUE(kind == VorlixClientError::Case::clientError || kind == VorlixClientError::Case::notFound) << error.description();
            // The fixed texts stand for a body that is not the service's error.
            for (const VorlixClientError* fallback : { &VorlixClientError::clientError(), &VorlixClientError::notFound() })
                EXPECT_NE(error.message(), fallback->message()) << "not the service's error shape";
        }
    }
}

// A path the local service does not have reaches the app as the service's own "not found",
// with a message that names it.
TEST_F(ServiceEndpoints, APathItDoesNotServeIsNotFoundWithItsMessage)
{
    // Caught by hand rather than with EXPECT_THROW because both the case and the text matter. FAIL
    // returns from the test without throwing, so an unexpected answer does not end up in the catch
    // block.
    try {
        test::awaitTask(client().get<EmptyResponse>("nothing/here"));
        FAIL() << "answered a path the service does not have";
    } catch (const VorlixClientError& error) {
        EXPECT_EQ(error.errorCase(), VorlixClientError::Case::notFound);
        EXPECT_EQ(error.message(), "The local service has no GET /nothing/here");
    }
}

// Git run while the event loop turns: the service it talks to answers in this process.
Process::Result gitIn(const fs::path& folder, std::vector<std::string> arguments)
{
    // Goes in front of the caller's arguments because git takes -c options before the subcommand;
    // a caller's own -c options simply follow these. Passing the identity here lets commit work on
    // a machine with no git user configured.
    arguments.insert(arguments.begin(), { "git", "-c", "user.name=Tester", "-c", "user.email=tester@example.com" });
    auto process = Process::start({ .arguments = arguments, .workingDirectory = folder });
    // A plain blocking wait would hang: git would wait for an answer from a service whose event
    // loop is stopped. A failing git comes back as a status rather than an exception, so callers
    // have to check it.
    return test::awaitTask(process->result(), std::chrono::seconds(60));
}

// A new project gets repositories for the app to push to; a remix starts as a copy of the
// shared project; deleting a project takes its repositories with it; a restart keeps the rest.
TEST_F(ServiceEndpoints, ProjectsAreHostedOverGitRemixedAsCopiesAndKeptAcrossARestart)
{
    // The same folder the fixture used, so root / "service" is the running service's own data. The
    // work trees and clones are placed beside it.
    const fs::path root = test::temporaryRoot();
    // Handed to git as a -c option on each command that contacts the service, so the token is not
    // written into the configuration of the work tree or the clones.
    const std::string header = "http.extraHeader=Authorization: Bearer " + m_service.sessionToken();
    const auto repository
        = [&](const AgentProject::ID& id) { return "http://127.0.0.1:" + std::to_string(m_service.port()) + "/repo/" + id.base; };
    const AgentProject::ID id("p-git");
    const AgentProject project = test::awaitTask(createAgentProject(client(), id, "A tip calculator"));
    EXPECT_EQ(project.name, "A tip calculator");
    // Ids come from the caller, so a repeated one has to be refused rather than replace the
    // existing project.
    EXPECT_THROW(test::awaitTask(createAgentProject(client(), id, "Again")), VorlixClientError);

    // The branch is named explicitly because the push below sends "main", while git's default
    // branch name depends on the machine's configuration.
    ASSERT_TRUE(gitIn(root, { "init", "-q", "-b", "main", "work" }).status.isSuccess());
    test::writeFile(root / "work" / "ContentView.swift", "Text(\"Tip\")\n");
    ASSERT_TRUE(gitIn(root / "work", { "add", "-A" }).status.isSuccess());
    ASSERT_TRUE(gitIn(root / "work", { "commit", "-q", "-m", "Start" }).status.isSuccess());
    const auto pushed = gitIn(root / "work", { "-c", header, "push", "-q", repository(id), "main" });
    ASSERT_TRUE(pushed.status.isSuccess()) << pushed.standardError;
    // A project has a second repository under "/metadata". Nothing has been pushed to it by this
    // test, so the clone just has to succeed; its contents are not checked.
    const auto metadata = gitIn(root, { "-c", header, "clone", "-q", repository(id) + "/metadata", "metadata" });
    EXPECT_TRUE(metadata.status.isSuccess()) << metadata.standardError;

    const QUrl link = test::awaitTask(shareAgentProject(client(), id));
    const std::string shareID = link.path().section('/', -1).toStdString();
    EXPECT_EQ(test::awaitTask(shareAgentProject(client(), id)), link) << "a project has one share link";
    // Taken after the push, so the copy has a file to carry over, and before the delete, since the
    // share id stops working along with the project.
    const AgentProject remix = test::awaitTask(remixAgentProject(client(), shareID, true));
    EXPECT_NE(remix.id, id);
    EXPECT_EQ(remix.remixSourceProjectID, id);
    // Clones from the remix's own address. Finding the pushed file there shows that the repository
    // contents were copied, and not just the project's record.
    const auto copy = gitIn(root, { "-c", header, "clone", "-q", repository(remix.id), "copy" });
    ASSERT_TRUE(copy.status.isSuccess()) << copy.standardError;
    EXPECT_EQ(test::readFile(root / "copy" / "ContentView.swift"), "Text(\"Tip\")\n");

    test::awaitTask(deleteAgentProject(client(), id));
    // Cloned into a folder name not used before, so the failure cannot come from a target that
    // already exists.
    EXPECT_FALSE(gitIn(root, { "-c", header, "clone", "-q", repository(id), "gone" }).status.isSuccess());
    EXPECT_THROW(test::awaitTask(agentProjectShare(client(), shareID)), VorlixClientError);
    // Gives the account a value that differs from a fresh one, for the second service to find at
    // the end.
    test::awaitTask(updateInstructions(client(), "Use SwiftUI."));
    // What the service keeps is its owner's only.
    for (const char* file : { "projects.json", "account.json" })
        EXPECT_EQ(fs::status(root / "service" / file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write)
            << file;

    // The fixture's service is still alive at this point, so whatever this one loads was already
    // on disk and did not depend on a shutdown. It has its own port and token, which is why a
    // separate client is built for it.
    LocalService again(root / "service", 0, 0);
    const AuthenticatedAPIClient restarted(m_http, again.sessionToken(), VorlixClientEnvironment::makeLocal(again.port()));
    std::vector<std::string> ids;
    for (const AgentProject& listed : test::awaitTask(agentProjects(restarted)))
        ids.push_back(listed.id.base);
    // Compares order as well as content: the sample project that the service provides itself comes
    // first, then the remix. The deleted "p-git" must not reappear.
    EXPECT_EQ(ids, (std::vector<std::string> { "sample-project", remix.id.base }));
    EXPECT_EQ(test::awaitTask(me(signedOut(), again.sessionToken())).instructions, "Use SwiftUI.");
}

// A charge comes off the allowance and may be refunded once; an agent's message is counted,
// not charged.
TEST_F(ServiceEndpoints, MessageCreditsAreChargedAndRefundedOnce)
{
    // Asks the service anew on each call, so it reports the stored balance and not a local count.
    // std::get throws if the usage is not of the Free kind, which would fail the test.
    const auto remaining = [&] {
        const MessageUsage usage = test::awaitTask(messageUsage(client()));
        return std::get<MessageUsage::Free>(usage.storage).daily.remainingAmount().mills;
    };
    EXPECT_EQ(remaining(), MessageCredits::dailyMills);
    const MessageID message;
    const AIUsage usage;
    // Charges 250 mills under this message's id, which the refund later uses to find the amount.
    // The expectations are written relative to dailyMills, so they hold if the allowance changes.
    test::awaitTask(attemptSendMessage(client(), false, 250, app(), usage, message, AIModel::Family::sonnet));
    EXPECT_EQ(remaining(), MessageCredits::dailyMills - 250);
    EXPECT_TRUE(test::awaitTask(trackAgentSend(client(), app(), "sample-project", std::nullopt, std::nullopt)));
    EXPECT_EQ(remaining(), MessageCredits::dailyMills - 250);
    // Asks for the full daily amount when 250 mills less than that remain, so the answer must be
    // no. It arrives as false rather than as an exception.
    EXPECT_FALSE(test::awaitTask(canSendMessage(client(), false, MessageCredits::dailyMills, app())));

    // Asking does not refund: the attempt on the next line still succeeds, and it is what restores
    // the 250 mills.
    EXPECT_TRUE(test::awaitTask(canRefundMessage(client(), message)).first);
    EXPECT_TRUE(test::awaitTask(attemptRefund(client(), message, app())).first);
    EXPECT_EQ(remaining(), MessageCredits::dailyMills);
    // After the refund the same question gets a no, and the second part of the pair is then filled
    // in alongside it.
    const auto again = test::awaitTask(canRefundMessage(client(), message));
    EXPECT_FALSE(again.first);
    EXPECT_TRUE(again.second.has_value());
    // The repeated attempt skips the advice above and must still be turned down by the service
    // itself, leaving the balance at dailyMills and not 250 above it.
    EXPECT_FALSE(test::awaitTask(attemptRefund(client(), message, app())).first);
    EXPECT_EQ(remaining(), MessageCredits::dailyMills);
}

} // namespace
