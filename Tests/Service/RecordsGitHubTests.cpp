#include "Service/Records/CreateAgentProjectRequest.h"
#include "Service/Records/GitHubAccount.h"
#include "Service/Records/GitHubImport.h"
#include "Service/Records/GitHubRepository.h"
#include "Service/Records/ServiceCoders.h"
#include "RecordsTestsSupport.h"

#include <functional>
#include <unordered_set>

namespace vorlix::recordsGitHubTests {
namespace {

using namespace vorlix::test;
using K = DecodingError::Case;

const JSONDecoder service = makeServiceResponseDecoder();

TEST(RecordsGitHub, RoundTripsExactForms)
{
    struct Case {
        const char* name;
        std::function<std::string(std::string_view)> roundTrip;
        const char* input;
        const char* output; // nullptr: as input
    };
    const auto account = [](std::string_view t) { return reencoded<GitHubAccount>(t, service, isoEncoder()); };
    const auto repository = [](std::string_view t) { return reencoded<GitHubRepository>(t, service, isoEncoder()); };
    const auto source = [](std::string_view t) { return reencoded<GitHubImport>(t, service, isoEncoder()); };
    const Case cases[] = {
        { "account without avatar or installations", account, R"({"login":"mona","installations":[]})", nullptr },
        { "account with everything", account,
            R"({"login":"mona","avatar_url":"https://a.example/u/1?s=40","installations":[)"
            R"({"id":1,"account_login":"acme","account_avatar_url":"https://a.example/o/2","account_type":"Organization","repository_selection":"selected"},)"
            R"({"id":9007199254740993,"account_login":"mona","account_type":"User","repository_selection":"all","extra":true}]})",
            R"({"login":"mona","avatar_url":"https://a.example/u/1?s=40","installations":[)"
            R"({"id":1,"account_login":"acme","account_avatar_url":"https://a.example/o/2","account_type":"Organization","repository_selection":"selected"},)"
            R"({"id":9007199254740993,"account_login":"mona","account_type":"User","repository_selection":"all"}]})" },
        { "repository, null description left out, fractional date", repository,
            R"({"id":7,"owner":"o","name":"n","full_name":"o/n","description":null,"default_branch":"main",)"
            R"("clone_url":"https://github.com/o/n.git","is_private":true,"updated_at":"2024-05-01T12:00:00.000Z"})",
            R"({"id":7,"owner":"o","name":"n","full_name":"o/n","default_branch":"main",)"
            R"("clone_url":"https://github.com/o/n.git","is_private":true,"updated_at":"2024-05-01T12:00:00Z"})" },
        { "import without default branch", source, R"({"id":"g1","repo_slug":"o/n","installation_id":5})", nullptr },
        { "import with default branch", source, R"({"id":"","repo_slug":"no-slash","installation_id":-1,"default_branch":"dev"})",
            nullptr },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.roundTrip(c.input), compactJSON(c.output ? c.output : c.input)) << c.name;
}

TEST(RecordsGitHub, RefusesBadInput)
{
    expectDecodingFailures<GitHubAccount>(
        {
            { "missing installations", R"({"login":"m"})", K::keyNotFound, "", "No value associated with key \"installations\"." },
            { "empty avatar URL", R"({"login":"m","avatar_url":"","installations":[]})", K::dataCorrupted, "avatar_url",
                "Invalid URL string." },
            { "numeric avatar URL", R"({"login":"m","avatar_url":3,"installations":[]})", K::typeMismatch, "avatar_url", nullptr },
            { "account type in lower case",
                R"({"login":"m","installations":[{"id":1,"account_login":"a","account_type":"user","repository_selection":"all"}]})",
                K::dataCorrupted, "installations[0].account_type", "Cannot initialize AccountType from invalid String value user" },
            { "selection in upper case",
                R"({"login":"m","installations":[{"id":1,"account_login":"a","account_type":"User","repository_selection":"ALL"}]})",
                K::dataCorrupted, "installations[0].repository_selection", nullptr },
            { "login null", R"({"login":null,"installations":[]})", K::valueNotFound, "login", nullptr },
        },
        service);
    expectDecodingFailures<std::vector<GitHubRepository>>(
        {
            { "repository without is_private",
                R"([{"id":7,"owner":"o","name":"n","full_name":"o/n","default_branch":"main","clone_url":"https://x/y","updated_at":"2024-05-01T12:00:00Z"}])",
                K::keyNotFound, "[0]", "No value associated with key \"is_private\"." },
            { "service date in another form",
                R"([{"id":7,"owner":"o","name":"n","full_name":"o/n","default_branch":"main","clone_url":"https://x/y","is_private":false,"updated_at":"01.05.2024"}])",
                K::dataCorrupted, "[0].updated_at", "Date parsing failed: 01.05.2024" },
        },
        service);
    expectDecodingFailures<GitHubImport>(
        {
            { "installation id as text", R"({"id":"g","repo_slug":"o/n","installation_id":"5"})", K::typeMismatch, "installation_id",
                nullptr },
            { "id as an object", R"({"id":{"base":"g"},"repo_slug":"o/n","installation_id":5})", K::typeMismatch, "id", nullptr },
        },
        service);
}

TEST(RecordsGitHub, EqualityFollowsFieldsAndOrder)
{
    const GitHubInstallation a { 1, "a", std::nullopt, GitHubInstallation::AccountType::user,
        GitHubInstallation::RepositorySelection::all };
    const GitHubInstallation b { 2, "b", std::nullopt, GitHubInstallation::AccountType::organization,
        GitHubInstallation::RepositorySelection::all };
    EXPECT_NE((GitHubAccount { "m", std::nullopt, { a, b } }), (GitHubAccount { "m", std::nullopt, { b, a } }));
    EXPECT_EQ((GitHubAccount { "m", std::nullopt, { a, b } }), (GitHubAccount { "m", std::nullopt, { a, b } }));

    // Values read twice from the same JSON are equal and hash alike, so sets keep one of them.
    const char* accountJSON = R"({"login":"m","avatar_url":"https://a.example/u","installations":[)"
                              R"({"id":1,"account_login":"a","account_type":"User","repository_selection":"all"}]})";
    const char* repositoryJSON = R"({"id":7,"owner":"o","name":"n","full_name":"o/n","default_branch":"main",)"
                                 R"("clone_url":"https://github.com/o/n.git","is_private":true,"updated_at":"2024-05-01T12:00:00Z"})";
    const char* sourceJSON = R"({"id":"g","repo_slug":"o/n","installation_id":5,"default_branch":"dev"})";
    const auto twice = [](const auto& read) {
        const auto first = read();
        const auto second = read();
        EXPECT_EQ(first, second);
        EXPECT_EQ(std::hash<std::decay_t<decltype(first)>>()(first), std::hash<std::decay_t<decltype(second)>>()(second));
    };
    twice([&] { return service.decode<GitHubAccount>(std::string_view(accountJSON)); });
    twice([&] { return service.decode<GitHubAccount>(std::string_view(accountJSON)).installations.front(); });
    twice([&] { return service.decode<GitHubRepository>(std::string_view(repositoryJSON)); });
    twice([&] { return service.decode<GitHubImport>(std::string_view(sourceJSON)); });
    EXPECT_EQ(
        (std::unordered_set<GitHubImport> { service.decode<GitHubImport>(std::string_view(sourceJSON)),
             service.decode<GitHubImport>(std::string_view(sourceJSON)), GitHubImport { GitHubImport::ID("g"), "o/n", 5, std::nullopt } })
            .size(),
        2u);
}

TEST(RecordsGitHub, CreationRequestsLeaveOutWhatIsAbsent)
{
    const JSONEncoder encoder = makeServiceRequestEncoder();
    EXPECT_EQ(encoder.encode(GitHubImport::CreateRequest { "o/n", 5, std::nullopt, std::nullopt }),
        R"({"repo_slug":"o\/n","installation_id":5})");
    EXPECT_EQ(encoder.encode(GitHubImport::CreateRequest { "o/n", 5, "work", "main" }),
        R"({"repo_slug":"o\/n","installation_id":5,"branch":"work","default_branch":"main"})");
    EXPECT_EQ(encoder.encode(CreateAgentProjectRequest { std::nullopt, "App", std::nullopt }), R"({"name":"App"})");
    EXPECT_EQ(encoder.encode(CreateAgentProjectRequest { AgentProjectID("p"), "App", GitHubImport::CreateRequest { "o/n", 1, {}, {} } }),
        R"({"id":"p","name":"App","github_import":{"repo_slug":"o\/n","installation_id":1}})");
}

} // namespace
} // namespace vorlix::recordsGitHubTests
