/*
 * Checks how a client environment yields its addresses, its equality and hash, and its JSON form,
 * and how AppInfo is built from a bundle and coded. Expected addresses for production and staging
 * are computed from ServiceDeployment::standard(), so the table holds the derivation and not
 * particular hosts; a separate test constrains the shape of those bases. A local environment
 * carries a port, which takes part in its addresses, equality and JSON alike. The decoding tests
 * also fix which kind of error each malformed form gives.
 */
#include "Service/Environment/AppInfo.h"
#include "Net/Environment/ServiceDeployment.h"
#include "Net/Environment/VorlixClientEnvironment.h"

#include <gtest/gtest.h>

#include <unordered_set>

using vorlix::ServiceDeployment;
using vorlix::VorlixClientEnvironment;

TEST(VorlixClientEnvironment, DerivesEveryAddressFromTheEnvironment)
{
    const auto& deployment = ServiceDeployment::standard();
    struct Case {
        VorlixClientEnvironment environment;
        QUrl api;
        QUrl web;
        std::optional<std::string> webHost;
        QUrl callback;
        std::string name;
        std::string description;
    };
    // Deployed environments take their callback on the web base, while local ones use the
    // application's own scheme and have no web host. Appending "/auth/callback" to the base's text
    // gives a single slash only because the bases have an empty path, which
    // DeploymentBasesAreHttpsWithoutPortOrPath checks.
    const Case cases[] = {
        { VorlixClientEnvironment::production, deployment.productionAPIBase, deployment.productionWebBase,
            deployment.productionWebBase.host().toStdString(), QUrl(deployment.productionWebBase.toString() + "/auth/callback"),
            "production", "Production" },
        { VorlixClientEnvironment::staging, deployment.stagingAPIBase, deployment.stagingWebBase,
            deployment.stagingWebBase.host().toStdString(), QUrl(deployment.stagingWebBase.toString() + "/auth/callback"), "staging",
            "Staging" },
        // A local service's pages are where its API is: no other port is known to be its.
        { VorlixClientEnvironment::local, QUrl("http://localhost:3000"), QUrl("http://localhost:3000"), std::nullopt,
            QUrl("vorlix://auth/callback"), "local", "Local (port 3000)" },
        { VorlixClientEnvironment::makeLocal(8080), QUrl("http://localhost:8080"), QUrl("http://localhost:8080"), std::nullopt,
            QUrl("vorlix://auth/callback"), "local", "Local (port 8080)" },
    };
    for (const auto& c : cases) {
        // The description tells the rows apart in a failure; the name could not, since both local
        // rows are called "local".
        SCOPED_TRACE(c.description);
        EXPECT_EQ(c.environment.apiBaseURL(), c.api);
        EXPECT_EQ(c.environment.webBaseURL(), c.web);
        EXPECT_EQ(c.environment.webHost(), c.webHost);
        EXPECT_EQ(c.environment.authCallbackURL(), c.callback);
        EXPECT_EQ(c.environment.name(), c.name);
        EXPECT_EQ(c.environment.description(), c.description);
    }
}

TEST(VorlixClientEnvironment, DeploymentBasesAreHttpsWithoutPortOrPath)
{
    const auto& deployment = ServiceDeployment::standard();
    for (const auto& base :
        { deployment.productionAPIBase, deployment.stagingAPIBase, deployment.productionWebBase, deployment.stagingWebBase }) {
        EXPECT_TRUE(base.isValid()) << base.toString().toStdString();
        EXPECT_EQ(base.scheme(), "https");
        // QUrl reports -1 when the address names no port, so even an explicit ":443" would fail
        // here.
        EXPECT_EQ(base.port(), -1);
        // A base ending in "/" would have the path "/" and turn the callback built from it into
        // "//auth/callback".
        EXPECT_EQ(base.path(), "");
    }
}

TEST(VorlixClientEnvironment, ComparesByCaseAndPort)
{
    EXPECT_EQ(VorlixClientEnvironment::makeLocal(3000), VorlixClientEnvironment::local);
    EXPECT_NE(VorlixClientEnvironment::makeLocal(3001), VorlixClientEnvironment::local);
    EXPECT_NE(VorlixClientEnvironment::production, VorlixClientEnvironment::staging);
    EXPECT_EQ(VorlixClientEnvironment::local.localPort(), 3000);
    // Only the local case has a port; a deployed one gives nullopt, not a default such as 443.
    EXPECT_EQ(VorlixClientEnvironment::staging.localPort(), std::nullopt);

    // As keys: one entry per case and local port, a decoded local 3000 landing on the constant's.
    std::unordered_set<VorlixClientEnvironment> picker { VorlixClientEnvironment::production, VorlixClientEnvironment::staging,
        VorlixClientEnvironment::local };
    picker.insert(vorlix::JSONDecoder().decode<VorlixClientEnvironment>(R"({"environmentType":"local","localPort":3000})"));
    picker.insert(VorlixClientEnvironment::production);
    // Three were put in at the start; the decoded local 3000 equals the constant and production is
    // a duplicate, so neither adds an entry. Port 3001 below is a new value and makes four.
    EXPECT_EQ(picker.size(), 3u);
    picker.insert(VorlixClientEnvironment::makeLocal(3001));
    EXPECT_EQ(picker.size(), 4u);
    EXPECT_TRUE(picker.contains(VorlixClientEnvironment::makeLocal(3001)));
    const std::hash<VorlixClientEnvironment> hash;
    // Equal values must hash equally, or an unordered_set could keep both and miss a lookup.
    EXPECT_EQ(hash(VorlixClientEnvironment::makeLocal(3000)), hash(VorlixClientEnvironment::local));
}

TEST(VorlixClientEnvironment, APortOutOfRangeGivesAnInvalidBaseNotACrash)
{
    // The port is held as 64 bits and has to be checked before it is narrowed for QUrl. -1 is
    // QUrl's own value for "no port", so passed on unchecked it would give a valid address without
    // one; the largest 64-bit value cut to 32 bits becomes -1 as well. 65536 is one past the
    // highest port.
    for (const std::int64_t port : { std::int64_t(-1), std::int64_t(65536), std::numeric_limits<std::int64_t>::max() }) {
        EXPECT_FALSE(VorlixClientEnvironment::makeLocal(port).apiBaseURL().isValid()) << port;
        EXPECT_FALSE(VorlixClientEnvironment::makeLocal(port).webBaseURL().isValid()) << port;
    }
}

TEST(VorlixClientEnvironment, WritesItsJSONFormAndReadsItBack)
{
    const std::pair<VorlixClientEnvironment, std::string> rows[] = {
        { VorlixClientEnvironment::production, R"({"environmentType":"production"})" },
        { VorlixClientEnvironment::staging, R"({"environmentType":"staging"})" },
        { VorlixClientEnvironment::local, R"({"environmentType":"local","localPort":3000})" },
        { VorlixClientEnvironment::makeLocal(8080), R"({"environmentType":"local","localPort":8080})" },
    };
    for (const auto& [environment, json] : rows) {
        // The text is compared exactly, so the order of the keys and the absence of localPort
        // outside the local case are part of the form.
        EXPECT_EQ(vorlix::JSONEncoder().encode(environment), json);
        EXPECT_EQ(vorlix::JSONDecoder().decode<VorlixClientEnvironment>(json), environment);
    }
    // A port beside a deployed environment is ignored, not refused, and does not survive: encoding
    // the result again writes no localPort.
    const auto staging = vorlix::JSONDecoder().decode<VorlixClientEnvironment>(R"({"environmentType":"staging","localPort":1234})");
    EXPECT_EQ(staging, VorlixClientEnvironment::staging);
    EXPECT_EQ(vorlix::JSONEncoder().encode(staging), R"({"environmentType":"staging"})");
}

TEST(VorlixClientEnvironment, RefusesIncompleteOrUnknownForms)
{
    using Kind = vorlix::DecodingError::Case;
    // Three failures are kept apart: a key that is absent, a value of the wrong type, and a value
    // of the right type that means nothing. "Production" is a string but no known environment,
    // hence dataCorrupted, while 3000.5 is a number but no integer, hence typeMismatch.
    const std::pair<std::string, Kind> rows[] = {
        { R"({"environmentType":"local"})", Kind::keyNotFound },
        { R"({"environmentType":"local","localPort":"3000"})", Kind::typeMismatch },
        { R"({"environmentType":"local","localPort":3000.5})", Kind::typeMismatch },
        { R"({"environmentType":"Production"})", Kind::dataCorrupted },
        { R"({"environmentType":1})", Kind::typeMismatch },
        { R"({"localPort":3000})", Kind::keyNotFound },
        { R"("production")", Kind::typeMismatch },
    };
    for (const auto& [json, kind] : rows) {
        // Caught by hand because EXPECT_THROW would show only the exception's type, and the
        // error's case is what matters here.
        try {
            vorlix::JSONDecoder().decode<VorlixClientEnvironment>(json);
            ADD_FAILURE() << json << " decoded";
        } catch (const vorlix::DecodingError& error) {
            EXPECT_EQ(error.errorCase(), kind) << json << ": " << error.description();
        }
    }
}

TEST(AppInfo, ComesFromACompleteBundleOnly)
{
    using vorlix::AppInfo;
    using vorlix::BundleInfo;
    // The last two strings change places on the way: "1.4.2" becomes the app's version and "812"
    // its build.
    const BundleInfo full { "app.vorlix.vorlix", "1.4.2", "812" };
    EXPECT_EQ(AppInfo::fromBundle(full), (AppInfo { "app.vorlix.vorlix", "812", "1.4.2", vorlix::Platform::macOS }));
    // Each round clears one field, through a pointer to member, in a fresh copy of the full
    // bundle, so every field is shown to be required by itself.
    for (auto missing : { &BundleInfo::identifier, &BundleInfo::shortVersion, &BundleInfo::version }) {
        auto partial = full;
        partial.*missing = std::nullopt;
        EXPECT_EQ(AppInfo::fromBundle(partial), std::nullopt);
    }
    EXPECT_EQ(vorlix::defaultVersionString, "26.0");
}

TEST(AppInfo, WritesAndRequiresItsFourKeys)
{
    using vorlix::AppInfo;
    const AppInfo info { "app.vorlix.vorlix", "812", "1.4.2", vorlix::Platform::macOS };
    const std::string json = R"({"id":"app.vorlix.vorlix","build":"812","version":"1.4.2","platform":"macOS"})";
    EXPECT_EQ(vorlix::JSONEncoder().encode(info), json);
    // Reading is looser than writing: the keys may come in another order and the unknown "extra"
    // is skipped.
    EXPECT_EQ(
        vorlix::JSONDecoder().decode<AppInfo>(R"({"platform":"macOS","version":"1.4.2","extra":1,"build":"812","id":"app.vorlix.vorlix"})"),
        info);
    // The platform is the one key left out here; below it is present but in lowercase, and "macos"
    // is not accepted for "macOS".
    EXPECT_THROW(vorlix::JSONDecoder().decode<AppInfo>(R"({"id":"a","build":"1","version":"1"})"), vorlix::DecodingError);
    EXPECT_THROW(
        vorlix::JSONDecoder().decode<AppInfo>(R"({"id":"a","build":"1","version":"1","platform":"macos"})"), vorlix::DecodingError);
}
