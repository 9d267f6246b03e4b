#include "Service/Records/AgentProject.h"
#include "Service/Records/ServiceCoders.h"
#include "RecordsTestsSupport.h"

namespace vorlix {
namespace {

using namespace vorlix::test;
using K = DecodingError::Case;

const JSONDecoder service = makeServiceResponseDecoder();

TEST(RecordsAgentProject, RoundTripsExactForms)
{
    struct Case {
        const char* name;
        const char* input;
        const char* output; // nullptr: as input
    };
    const Case cases[] = {
        { "minimal: defaults written back",
            R"({"id":"P1","name":"App","created_at":"2024-05-01T12:00:00Z","updated_at":"2024-05-02T12:00:00.500Z"})",
            R"({"id":"P1","name":"App","share_identifiers":[],"user_first_run_approval_status":"not_required",)"
            R"("created_at":"2024-05-01T12:00:00Z","updated_at":"2024-05-02T12:00:00Z"})" },
        { "everything, nulls read as absent, unknown keys dropped",
            R"({"id":"p","name":"n","app_icon":{"media_type":"application/zip","data":"UEs="},)"
            R"("supported_platforms":{"iPhone":true,"iPad":false,"macOS":true,"watchOS":false},)"
            R"("remix_source_project_id":"src","remix_source_share_identifier":"sh","share_identifiers":["a","b"],)"
            R"("github_import":{"id":"g","repo_slug":"o/n","installation_id":4294967297,"default_branch":"main","branch":"work","x":1},)"
            R"("user_first_run_approval_status":"pending","created_at":"2024-05-01T12:00:00Z","updated_at":"2024-05-01T12:00:00Z","unknown":[1]})",
            R"({"id":"p","name":"n","app_icon":{"media_type":"application/zip","data":"UEs="},)"
            R"("supported_platforms":{"iPhone":true,"iPad":false,"macOS":true,"watchOS":false},)"
            R"("remix_source_project_id":"src","remix_source_share_identifier":"sh","share_identifiers":["a","b"],)"
            R"("github_import":{"id":"g","repo_slug":"o\/n","installation_id":4294967297,"default_branch":"main","branch":"work"},)"
            R"("user_first_run_approval_status":"pending","created_at":"2024-05-01T12:00:00Z","updated_at":"2024-05-01T12:00:00Z"})" },
        { "null share list and status, source without branches",
            R"({"id":"p","name":"n","share_identifiers":null,"user_first_run_approval_status":null,)"
            R"("github_import":{"id":"g","repo_slug":"o/n","installation_id":1},"created_at":"2024-05-01T12:00:00Z","updated_at":"2024-05-01T12:00:00Z"})",
            R"({"id":"p","name":"n","share_identifiers":[],"github_import":{"id":"g","repo_slug":"o\/n","installation_id":1},)"
            R"("user_first_run_approval_status":"not_required","created_at":"2024-05-01T12:00:00Z","updated_at":"2024-05-01T12:00:00Z"})" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(reencoded<AgentProject>(c.input, service, isoEncoder()), compactJSON(c.output ? c.output : c.input)) << c.name;
}

TEST(RecordsAgentProject, FoldsTheBranchIntoTheSource)
{
    const auto project = service.decode<AgentProject>(std::string_view(
        R"({"id":"p","name":"n","github_import":{"id":"g","repo_slug":"o/n","installation_id":1,"branch":"work"},"created_at":"2024-05-01T12:00:00Z","updated_at":"2024-05-01T12:00:00Z"})"));
    ASSERT_TRUE(project.githubImport);
    EXPECT_EQ(project.githubImport->id, GitHubImport::ID("g"));
    EXPECT_EQ(project.githubImport->defaultBranch, std::nullopt);
    EXPECT_EQ(project.githubBranch, "work");

    // A branch without a source is not stored.
    AgentProject orphan = project;
    orphan.githubImport.reset();
    const JSONEncoder cache;
    const std::string written = cache.encode(orphan);
    EXPECT_EQ(written.find("github_import"), std::string::npos);
    EXPECT_EQ(JSONDecoder().decode<AgentProject>(std::string_view(written)).githubBranch, std::nullopt);

    // The project cache keeps points in time as numbers and reads them back.
    const auto cached = JSONDecoder().decode<AgentProject>(std::string_view(cache.encode(project)));
    EXPECT_EQ(cached.createdAt, project.createdAt);
    EXPECT_EQ(cached.githubBranch, "work");
}

TEST(RecordsAgentProject, RefusesBadInput)
{
    const char* dates = R"("created_at":"2024-05-01T12:00:00Z","updated_at":"2024-05-01T12:00:00Z")";
    const std::string noName = std::string(R"({"id":"p",)") + dates + "}";
    const std::string idNumber = std::string(R"({"id":5,"name":"n",)") + dates + "}";
    const std::string badStatus = std::string(R"({"id":"p","name":"n","user_first_run_approval_status":"Pending",)") + dates + "}";
    const std::string badSlug
        = std::string(R"({"id":"p","name":"n","github_import":{"id":"g","repo_slug":"o/n","installation_id":"1"},)") + dates + "}";
    const std::string badIcon = std::string(R"({"id":"p","name":"n","app_icon":{"media_type":"image/gif","data":""},)") + dates + "}";
    expectDecodingFailures<AgentProject>(
        {
            { "missing name", noName.c_str(), K::keyNotFound, "", "No value associated with key \"name\"." },
            { "numeric id", idNumber.c_str(), K::typeMismatch, "id", nullptr },
            { "unknown status", badStatus.c_str(), K::dataCorrupted, "user_first_run_approval_status",
                "Cannot initialize FirstRunApprovalStatus from invalid String value Pending" },
            { "installation id as text", badSlug.c_str(), K::typeMismatch, "github_import.installation_id", nullptr },
            { "icon type not allowed", badIcon.c_str(), K::dataCorrupted, "app_icon.media_type", nullptr },
            { "updated_at null", R"({"id":"p","name":"n","created_at":"2024-05-01T12:00:00Z","updated_at":null})", K::valueNotFound,
                "updated_at", nullptr },
            { "created_at unreadable", R"({"id":"p","name":"n","created_at":"soon","updated_at":"2024-05-01T12:00:00Z"})", K::dataCorrupted,
                "created_at", "Date parsing failed: soon" },
        },
        service);
}

TEST(RecordsAgentProject, ShareRecordsAreReadWithOptionalParts)
{
    const auto record = service.decode<AgentProjectShareRecord>(
        std::string_view(R"({"identifier":"s","project_name":"n","created_at":"2024-05-01T12:00:00Z"})"));
    EXPECT_EQ(record.identifier, AgentProject::ShareIdentifier("s"));
    EXPECT_FALSE(record.appIcon || record.sourceProjectID);
    expectDecodingFailures<AgentProjectShareRecord>(
        {
            { "missing date", R"({"identifier":"s","project_name":"n"})", K::keyNotFound, "", nullptr },
        },
        service);
}

} // namespace
} // namespace vorlix
