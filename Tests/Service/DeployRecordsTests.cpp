#include "Service/Deploy/DeployApp.h"
#include "Service/Deploy/DeployBuild.h"
#include "Service/Deploy/DeployableApp.h"
#include "Service/Deploy/DevelopmentSigningCredentials.h"
#include "Service/Records/ServiceCoders.h"

#include <gtest/gtest.h>

namespace vorlix::deployRecordsTests {

using namespace vorlix;

namespace {

template<class T>
T decodeServiceJSON(const std::string& text)
{
    return makeServiceResponseDecoder().decode<T>(text);
}

// A build object with the given extra members spliced in (or a member replaced by a later one).
std::string buildJSON(const std::string& extra)
{
    JSON object = JSON::parse(R"({"id":"b1","deploy_app_id":"a1","version":"1.2","build_number":7,
        "status":"failed","created_at":"2024-05-01T12:00:00Z"})");
    const JSON members = JSON::parse("{" + extra + "}");
    for (const auto& [key, value] : members.items())
        object[key] = value;
    return object.dump();
}

DecodingError::Case decodingFailure(const std::function<void()>& decode)
{
    try {
        decode();
    } catch (const DecodingError& error) {
        return error.errorCase();
    }
    ADD_FAILURE() << "decoding succeeded";
    return DecodingError::Case::dataCorrupted;
}

} // namespace

TEST(DeployBuild, DecodesEveryField)
{
    auto build = decodeServiceJSON<DeployBuild>(buildJSON(
        R"("build_number":4294967297,"error_description":"Missing icon","fixit_prompt":"Add an icon",
           "fix_action":{"type":"url","title":"Open","url":"https://example.com/fix"},"unknown":1)"));
    EXPECT_EQ(build.id.string, "b1");
    EXPECT_EQ(build.deployAppID.string, "a1");
    EXPECT_EQ(build.version, "1.2");
    EXPECT_EQ(build.buildNumber, 4294967297);
    EXPECT_EQ(build.status, DeployBuild::Status::failed);
    EXPECT_EQ(build.createdAt, *Date::parseISO8601("2024-05-01T12:00:00Z", Date::FractionalSeconds::Without));
    EXPECT_EQ(build.errorDescription, "Missing icon");
    ASSERT_TRUE(build.fixAction);
    EXPECT_EQ(build.fixAction->storage, DeployBuild::FixAction::Storage(DeployBuild::FixAction::URL { "Open", "https://example.com/fix" }));
}

TEST(DeployBuild, FixPromptPrefersAPromptActionThenTheServicePrompt)
{
    struct Case {
        const char* name;
        std::string extra;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        { "service prompt only", R"("fixit_prompt":"Add an icon")", "Add an icon" },
        { "prompt action wins", R"("fixit_prompt":"Add an icon","fix_action":{"type":"prompt","message":"Fix it"})", "Fix it" },
        { "url action falls back", R"("fixit_prompt":"Add an icon","fix_action":{"type":"url","title":"t","url":"u"})", "Add an icon" },
        { "url action without prompt", R"("fix_action":{"type":"url","title":"t","url":"u"})", std::nullopt },
        { "nothing", R"("fixit_prompt":null,"fix_action":null)", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeServiceJSON<DeployBuild>(buildJSON(c.extra)).fixPromptText(), c.expected);
    }
}

TEST(DeployBuild, FinishedOnlyWhenCompletedOrFailed)
{
    const std::pair<const char*, bool> cases[]
        = { { "completed", true }, { "failed", true }, { "processing", false }, { "requested", false } };
    for (const auto& [status, finished] : cases) {
        SCOPED_TRACE(status);
        auto build = decodeServiceJSON<DeployBuild>(buildJSON(std::string(R"("status":")") + status + "\""));
        EXPECT_EQ(build.isFinished(), finished);
    }
}

TEST(DeployBuild, RefusesMalformedBuilds)
{
    using Kind = DecodingError::Case;
    const std::pair<std::string, Kind> cases[] = {
        { R"("status":"Completed")", Kind::dataCorrupted },
        { R"("status":"cancelled")", Kind::dataCorrupted },
        { R"("build_number":"7")", Kind::typeMismatch },
        { R"("build_number":7.5)", Kind::typeMismatch },
        { R"("version":null)", Kind::valueNotFound },
        { R"("created_at":"yesterday")", Kind::dataCorrupted },
        { R"("fix_action":{"type":"url","message":"m","title":"t"})", Kind::keyNotFound },
        { R"("fix_action":{"type":"prompt","title":"t","url":"u"})", Kind::keyNotFound },
        { R"("fix_action":{"type":"link","url":"u"})", Kind::dataCorrupted },
        { R"("fix_action":{"message":"m"})", Kind::keyNotFound },
    };
    for (const auto& [extra, kind] : cases) {
        SCOPED_TRACE(extra);
        EXPECT_EQ(decodingFailure([&] { decodeServiceJSON<DeployBuild>(buildJSON(extra)); }), kind);
    }
}

TEST(DeployApp, ReadsAppsAndDeployableAppsWithTheirOwnKeySpelling)
{
    auto app = decodeServiceJSON<DeployApp>(R"({"id":"a1","bundle_id":"com.example.app","asc_id":null})");
    EXPECT_EQ(app.id.string, "a1");
    EXPECT_EQ(app.bundleID, "com.example.app");
    EXPECT_FALSE(app.ascID);
    EXPECT_EQ(decodeServiceJSON<DeployApp>(R"({"id":"a1","bundle_id":"b","asc_id":"123"})").ascID, "123");

    auto deployable
        = decodeServiceJSON<DeployableApp>(R"({"has_deploy_app":true,"id":"p1","bundleId":"com.example.app","name":"Example"})");
    EXPECT_TRUE(deployable.hasDeployApp);
    EXPECT_EQ(deployable.bundleId, "com.example.app");
    EXPECT_EQ(deployable.name, "Example");

    EXPECT_EQ(decodingFailure([] { decodeServiceJSON<DeployableApp>(R"({"has_deploy_app":true,"id":"p1","bundle_id":"b","name":"n"})"); }),
        DecodingError::Case::keyNotFound);
    EXPECT_EQ(decodingFailure([] { decodeServiceJSON<DeployApp>(R"({"id":5,"bundle_id":"b"})"); }), DecodingError::Case::typeMismatch);
}

namespace {

const std::string credentialsWithoutASC = R"({"certificate":{"p12_base64":"AAEC","password":"hunter2",)"
                                          R"("identity_name":"Apple Development: A"},)"
                                          R"("profile":{"mobileprovision_base64":"AwQF","uuid":"U-1","team_id":"T1"},)"
                                          R"("bundle_id":"com.example.app"})";

} // namespace

TEST(DevelopmentSigningCredentials, RoundTripsWithAndWithoutAnAPIKey)
{
    for (const auto& text :
        { credentialsWithoutASC, credentialsWithoutASC.substr(0, credentialsWithoutASC.size() - 1) + R"(,"asc_credentials":null})" }) {
        auto credentials = decodeServiceJSON<DevelopmentSigningCredentials>(text);
        EXPECT_FALSE(credentials.ascCredentials);
        EXPECT_EQ(JSONEncoder().encode(credentials), credentialsWithoutASC);
    }

    const std::string withASC = credentialsWithoutASC.substr(0, credentialsWithoutASC.size() - 1)
        + R"(,"asc_credentials":{"key_id":"K1","issuer_id":"I1","key_data":"-----BEGIN PRIVATE KEY-----"}})";
    auto credentials = decodeServiceJSON<DevelopmentSigningCredentials>(withASC);
    ASSERT_TRUE(credentials.ascCredentials);
    EXPECT_EQ(credentials.ascCredentials->keyID, "K1");
    EXPECT_EQ(credentials.certificate.identityName, "Apple Development: A");
    EXPECT_EQ(credentials.profile.teamID, "T1");
    EXPECT_EQ(JSONEncoder().encode(credentials), withASC);

    EXPECT_EQ(decodingFailure([&] {
        auto broken = JSON::parse(withASC);
        broken["asc_credentials"].erase("key_data");
        decodeServiceJSON<DevelopmentSigningCredentials>(broken.dump());
    }),
        DecodingError::Case::keyNotFound);
}

TEST(DevelopmentSigningCredentials, DecodesFileBytesOnlyFromStrictBase64)
{
    DevelopmentSigningCredentials::Certificate certificate { "AAEC", "p", "i" };
    EXPECT_EQ(certificate.p12Data(), (Data { 0, 1, 2 }));
    certificate.p12Base64 = "AA\nEC";
    EXPECT_FALSE(certificate.p12Data());
    DevelopmentSigningCredentials::Profile profile { "AwQ", "u", "t" };
    EXPECT_FALSE(profile.mobileprovisionData());
    profile.mobileprovisionBase64 = "";
    EXPECT_EQ(profile.mobileprovisionData(), Data {});
}

TEST(DevelopmentSigningCredentials, DebugTextNeverShowsSecrets)
{
    auto credentials = decodeServiceJSON<DevelopmentSigningCredentials>(credentialsWithoutASC.substr(0, credentialsWithoutASC.size() - 1)
        + R"(,"asc_credentials":{"key_id":"K1","issuer_id":"I1","key_data":"PRIVATEKEYDATA"}})");
    const std::string text = credentials.description();
    for (const char* secret : { "hunter2", "AAEC", "PRIVATEKEYDATA" })
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
    for (const char* shown : { "Apple Development: A", "U-1", "T1", "com.example.app", "K1", "I1" })
        EXPECT_NE(text.find(shown), std::string::npos) << shown;
    EXPECT_EQ(text.find('\n'), std::string::npos);
}

} // namespace vorlix::deployRecordsTests
