#include "Service/Endpoints/FeedbackEndpoints.h"

#include "EndpointsIntegrationHarness.h"

#include <QRegularExpression>

#include <fstream>

using namespace vorlix;
using namespace vorlix::test;

namespace {

struct FeedbackCase {
    const char* name;
    std::optional<ProjectReference> project;
    std::vector<FeedbackImage> images;
    std::optional<std::string> xcodeVersion;
    std::optional<std::vector<std::string>> installedRuntimes;
    std::optional<std::string> model;
    // The keys of the body, in order.
    std::vector<std::string> keys;
};

JSON sentFeedback(const FeedbackCase& c, std::string* rawBody = nullptr)
{
    HttpTestServer server;
    Clients clients(server);
    server.enqueue(HttpResponse::empty(200));
    awaitTask(submitFeedback(clients.authenticated(), "Crash on launch", "It crashes.", c.images, c.project, {}, { "MapKit" },
        c.xcodeVersion, c.installedRuntimes, c.model, true, false));
    const auto& request = server.request(0);
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/feedback");
    EXPECT_EQ(request.header("Authorization"), std::string("Bearer ") + sessionToken);
    if (rawBody)
        *rawBody = request.body;
    return JSON::parse(request.body);
}

std::vector<std::string> keysOf(const JSON& object)
{
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys.push_back(it.key());
    return keys;
}

} // namespace

TEST_F(EndpointsIntegration, FeedbackCarriesTheFormAndTheSetup)
{
    const std::vector<std::string> base { "title", "version", "build", "description", "images" };
    const std::vector<std::string> lists { "issues", "requested_frameworks", "platform", "os_version", "foundation_model_status" };
    auto keys = [&](std::vector<std::string> project, std::vector<std::string> optional) {
        std::vector<std::string> all = base;
        all.insert(all.end(), project.begin(), project.end());
        all.insert(all.end(), lists.begin(), lists.end());
        all.insert(all.end(), optional.begin(), optional.end());
        all.insert(all.end(), { "byos_claude_code", "byos_codex" });
        return all;
    };
    const FeedbackCase cases[] = {
        { "without a project", std::nullopt, {}, std::nullopt, std::nullopt, std::nullopt, keys({}, {}) },
        { "about a classic project", ProjectReference(ClassicProjectID("c-1")), {}, "16.2", std::vector<std::string> {}, std::nullopt,
            keys({ "project_id" }, { "xcode_version", "installed_runtimes" }) },
        { "about an agent project", ProjectReference(AgentProjectID("a-1")), {}, std::nullopt,
            std::vector<std::string> { "iOS 18.2 (22C150)" }, "Claude Opus",
            keys({ "project_id", "project_v2" }, { "installed_runtimes", "model" }) },
        { "about a project on another Mac",
            ProjectReference(ProjectReference::Remote { AgentProjectID("a-2"), ServerIdentity::Bonjour { "mac" } }),
            { FeedbackImage { ImageMediaType::webp, Data { 1, 2, 3 } } }, std::nullopt, std::nullopt, std::nullopt,
            keys({ "project_id", "project_v2" }, {}) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const JSON body = sentFeedback(c);
        EXPECT_EQ(keysOf(body), c.keys);
        EXPECT_EQ(body["title"], "Crash on launch");
        EXPECT_EQ(body["version"], "1.4.2");
        EXPECT_EQ(body["build"], "42");
        EXPECT_EQ(body["issues"], JSON::array());
        EXPECT_EQ(body["requested_frameworks"], JSON::array({ "MapKit" }));
        EXPECT_EQ(body["platform"], "macOS");
        EXPECT_EQ(body["foundation_model_status"], "os_not_supported");
        EXPECT_TRUE(
            QRegularExpression("^\\d+\\.\\d+\\.\\d+$").match(QString::fromStdString(body["os_version"].get<std::string>())).hasMatch())
            << body["os_version"];
        EXPECT_EQ(body["byos_claude_code"], true);
        EXPECT_EQ(body["byos_codex"], false);
        if (c.project) {
            EXPECT_EQ(body["project_id"], c.project->classicProjectID() ? "c-1" : c.project->agentProjectID()->base);
            if (body.contains("project_v2")) {
                EXPECT_EQ(body["project_v2"], true);
            }
        }
    }
    const JSON withImage = sentFeedback(cases[3]);
    EXPECT_EQ(withImage["images"], JSON::parse(R"([{"type":"base64","media_type":"image/webp","data":"AQID"}])"));
}

TEST_F(EndpointsIntegration, FeedbackSaysUnknownForMissingVersionsAndCarriesNoSecrets)
{
    BundleInfo::Override bare(BundleInfo { "app.vorlix.vorlix", std::nullopt, std::nullopt });
    std::string raw;
    const FeedbackCase c { "bare", ProjectReference(AgentProjectID("a-1")), {}, std::nullopt, std::nullopt, std::nullopt, {} };
    const JSON body = sentFeedback(c, &raw);
    EXPECT_EQ(body["version"], "Unknown");
    EXPECT_EQ(body["build"], "Unknown");
    EXPECT_EQ(raw.find(sessionToken), std::string::npos);
}

TEST(FeedbackSystemFacts, TheSystemVersionComesFromTheReleaseFilesVersionID)
{
    const std::pair<const char*, const char*> cases[] = {
        { "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n", "12.0.0" },
        { "NAME=Ubuntu\nVERSION_ID=\"22.04\"\n", "22.4.0" },
        { "VERSION_ID='3.19.1'", "3.19.1" },
        { "VERSION_ID=rolling\n", "0.0.0" },
        { "NAME=Arch\n", "0.0.0" },
        { "", "0.0.0" },
    };
    for (const auto& [file, version] : cases)
        EXPECT_EQ(FeedbackSystemFacts::systemVersion(file), version) << file;
    // This machine's own file.
    std::ifstream release("/etc/os-release");
    const std::string text((std::istreambuf_iterator<char>(release)), std::istreambuf_iterator<char>());
    EXPECT_EQ(FeedbackSystemFacts::current().osVersion, FeedbackSystemFacts::systemVersion(text));
}
