#include "LocalService/Distribution/LocalDistribution.h"

#include "Base/Core/Crypto.h"
#include "Base/Core/Data.h"
#include "Base/Files/AtomicFile.h"
#include "Base/JSON/JSONWriter.h"
#include "LocalService/Storage/DataFolder.h"

#include <QDateTime>
#include <QUrl>

#include <algorithm>
#include <set>

namespace vorlix {

namespace fs = std::filesystem;

namespace {

// The App Store Connect apps of the fake account before any is made: the sample project's.
constexpr const char* sampleAppID = "6400000001";
constexpr const char* sampleBundleID = "app.vorlix.sample-project";
constexpr const char* sampleAppName = "Sample Project";

std::string now()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString();
}

HTTPServerResponse answer(int status, const JSON& body)
{
    return HTTPServerResponse::json(status, writeJSON(body));
}

HTTPServerResponse failure(int status, const std::string& message)
{
    return answer(status, JSON { { "message", message } });
}

// App Store Connect's error form, whose first detail the stand-in `asc` reports.
HTTPServerResponse ascFailure(int status, const std::string& detail)
{
    return answer(status, JSON { { "errors", JSON::array({ JSON { { "status", std::to_string(status) }, { "detail", detail } } }) } });
}

std::optional<JSON> bodyOf(const HTTPServerRequest& request)
{
    if (request.body.empty())
        return JSON::object();
    try {
        JSON body = JSON::parse(request.body);
        if (body.is_object())
            return body;
    } catch (const JSON::exception&) { }
    return std::nullopt;
}

// The project's identifier after a path's fixed prefix, when it is one whole segment.
std::optional<std::string> projectAfter(const std::string& path, std::string_view prefix)
{
    if (!path.starts_with(prefix))
        return std::nullopt;
    const std::string segment = path.substr(prefix.size());
    if (segment.empty() || segment.find('/') != std::string::npos)
        return std::nullopt;
    return QUrl::fromPercentEncoding(QByteArray::fromStdString(segment)).toStdString();
}

// A made-up key in the form the stand-in checks for; it signs nothing.
std::string madeUpPrivateKey()
{
    return "-----BEGIN PRIVATE KEY-----\n" + base64Encode(secureRandomBytes(48)) + "\n-----END PRIVATE KEY-----\n";
}

std::string text(const JSON& object, const char* key)
{
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

} // namespace

LocalDistribution::LocalDistribution(fs::path stateFile) : m_file(std::move(stateFile))
{
    fs::create_directories(m_file.parent_path());
    if (fs::exists(m_file)) {
        m_state = JSON::parse(DataFolder::readText(m_file).value_or("{}"));
        return;
    }
    // The account comes linked to App Store Connect, so a build can be distributed at once.
    m_state = JSON {
        { "private_key", madeUpPrivateKey() },
        { "app_store_account",
            { { "id", "asc-account" }, { "username", "test-user@example.com" }, { "first_name", "Test" }, { "last_name", "User" } } },
        { "apps", JSON::array({ JSON { { "id", sampleAppID }, { "bundleId", sampleBundleID }, { "name", sampleAppName } } }) },
        { "deploy_apps", JSON::object() },
        { "builds", JSON::object() },
        { "uploads", JSON::array() },
    };
    save();
}

void LocalDistribution::save() const
{
    // It holds the made-up key the account's builds are uploaded with.
    AtomicFile::write(m_file, writeJSON(m_state), FileAccess::OwnerOnly);
}

std::string LocalDistribution::appStoreConnectToken() const
{
    return std::string(issuerID) + ":" + keyID + ":" + sha256Hex(m_state.at("private_key").get<std::string>());
}

std::optional<HTTPServerResponse> LocalDistribution::deploy(const HTTPServerRequest& request)
{
    const std::string& path = request.path;
    const std::string& method = request.method;
    const auto body = bodyOf(request);
    if (!body)
        return failure(400, "The body is not a JSON object");
    if (path == "/deploy/me" && method == "GET")
        return answer(200, JSON { { "app_store_account", m_state.at("app_store_account") } });
    if (path == "/deploy/me" && method == "DELETE") {
        m_state.at("app_store_account") = nullptr;
        save();
        return HTTPServerResponse::empty(204);
    }
    if (path == "/deploy/connect" && method == "POST") {
        // Only the key's identifier is looked at: the key itself is not kept.
        const std::string key = text(*body, "key_id");
        if (key.empty() || text(*body, "issuer_id").empty() || text(*body, "key_data").empty())
            return failure(422, "An API key needs its key ID, issuer ID and private key");
        m_state.at("app_store_account")
            = JSON { { "id", "asc-" + key }, { "username", "test-user@example.com" }, { "first_name", "Test" }, { "last_name", "User" } };
        save();
        return answer(200, JSON { { "app_store_account", m_state.at("app_store_account") } });
    }
    if (path == "/deploy/apps" && method == "GET")
        return apps();
    if (path == "/deploy/development-signing" && method == "POST")
        return failure(422, "This fake service signs no development builds");
    if (const auto id = projectAfter(path, "/deploy/get-project/"); id && method == "POST")
        return projectAnswer(*id);
    if (const auto id = projectAfter(path, "/deploy/project/")) {
        if (method == "GET")
            return projectAnswer(*id);
        if (method == "POST")
            return registerApp(*id, text(*body, "bundle_id"), std::nullopt, std::nullopt);
        if (method == "DELETE") {
            m_state.at("deploy_apps").erase(*id);
            save();
            return HTTPServerResponse::empty(204);
        }
    }
    if (method != "POST")
        return std::nullopt;
    if (const auto id = projectAfter(path, "/deploy/delete-project/")) {
        m_state.at("deploy_apps").erase(*id);
        save();
        return answer(200, JSON::object());
    }
    if (const auto id = projectAfter(path, "/deploy/connect-project/"))
        return registerApp(*id, "app.vorlix." + *id, std::nullopt, std::nullopt);
    if (const auto id = projectAfter(path, "/deploy/connect-project-existing/")) {
        const std::string ascID = text(*body, "id");
        if (ascID.empty())
            return failure(422, "Name the App Store Connect app to connect");
        return registerApp(*id, text(*body, "bundle_id"), ascID, text(*body, "name"));
    }
    if (const auto id = projectAfter(path, "/deploy/distribution-signing/"))
        return signing(*id);
    if (const auto id = projectAfter(path, "/deploy/report-build/"))
        return reportBuild(*id, *body);
    if (const auto id = projectAfter(path, "/deploy/request-testflight/")) {
        if (!m_state.at("deploy_apps").contains(*id))
            return failure(404, "No app is registered for this project");
        // The service's own builds are not faked: the request is taken and nothing follows.
        return answer(200, JSON::object());
    }
    return std::nullopt;
}

HTTPServerResponse LocalDistribution::projectAnswer(const std::string& projectID) const
{
    const JSON& apps = m_state.at("deploy_apps");
    const JSON& builds = m_state.at("builds");
    return answer(200,
        JSON { { "deploy_app", apps.contains(projectID) ? apps[projectID] : JSON() },
            { "builds", builds.contains(projectID) ? builds[projectID] : JSON::array() } });
}

HTTPServerResponse LocalDistribution::registerApp(
    const std::string& projectID, const std::string& bundleID, std::optional<std::string> ascID, std::optional<std::string> name)
{
    if (m_state.at("app_store_account").is_null())
        return failure(403, "Connect an App Store Connect account first");
    if (bundleID.empty())
        return failure(422, "A bundle identifier is required");
    JSON& catalogue = m_state.at("apps");
    if (!ascID) {
        // A new app in App Store Connect, numbered after the last.
        ascID = std::to_string(std::stoll(sampleAppID) + static_cast<long long>(catalogue.size()));
        catalogue.push_back(JSON { { "id", *ascID }, { "bundleId", bundleID }, { "name", name.value_or(bundleID) } });
    } else {
        bool known = false;
        for (const JSON& app : catalogue)
            known = known || text(app, "id") == *ascID;
        if (!known)
            return failure(404, "No such App Store Connect app");
    }
    const JSON app { { "id", "deploy-" + projectID }, { "bundle_id", bundleID }, { "asc_id", *ascID } };
    m_state.at("deploy_apps")[projectID] = app;
    save();
    const JSON& builds = m_state.at("builds");
    return answer(200, JSON { { "deploy_app", app }, { "builds", builds.contains(projectID) ? builds[projectID] : JSON::array() } });
}

HTTPServerResponse LocalDistribution::apps() const
{
    JSON list = JSON::array();
    for (const JSON& app : m_state.at("apps")) {
        bool registered = false;
        for (const auto& [project, deployApp] : m_state.at("deploy_apps").items())
            registered = registered || text(deployApp, "asc_id") == text(app, "id");
        list.push_back(
            JSON { { "has_deploy_app", registered }, { "id", app["id"] }, { "bundleId", app["bundleId"] }, { "name", app["name"] } });
    }
    return answer(200, list);
}

HTTPServerResponse LocalDistribution::signing(const std::string& projectID) const
{
    if (m_state.at("app_store_account").is_null())
        return failure(403, "Connect an App Store Connect account first");
    const JSON& apps = m_state.at("deploy_apps");
    const std::string bundleID = apps.contains(projectID) ? text(apps[projectID], "bundle_id") : std::string("app.vorlix." + projectID);
    // Placeholder certificate and profile bytes: the stand-in Xcode signs with nothing real.
    return answer(200,
        JSON {
            { "certificate",
                { { "p12_base64", base64Encode(Data { 'p', '1', '2' }) }, { "password", "" }, { "identity_name", "Apple Distribution" } } },
            { "profile",
                { { "mobileprovision_base64", base64Encode(Data { 'p', 'r', 'o', 'f' }) }, { "uuid", "fake-profile-" + projectID },
                    { "team_id", "FAKETEAM01" } } },
            { "bundle_id", bundleID },
            { "asc_credentials", { { "key_id", keyID }, { "issuer_id", issuerID }, { "key_data", m_state.at("private_key") } } } });
}

HTTPServerResponse LocalDistribution::reportBuild(const std::string& projectID, const JSON& body)
{
    const JSON& apps = m_state.at("deploy_apps");
    if (!apps.contains(projectID))
        return failure(404, "No app is registered for this project");
    static const std::set<std::string> statuses { "completed", "processing", "requested", "failed" };
    const std::string status = text(body, "status");
    if (text(body, "version").empty() || !statuses.contains(status))
        return failure(422, "A report needs a version and a known status");
    JSON build { { "id",
                     "build-" + std::to_string(m_state.at("builds").contains(projectID) ? m_state.at("builds")[projectID].size() + 1 : 1) },
        { "deploy_app_id", apps[projectID]["id"] }, { "version", body["version"] },
        { "build_number", body.contains("build_number") && body["build_number"].is_number_integer() ? body["build_number"] : JSON(0) },
        { "status", status },
        { "created_at", body.contains("started_at") && body["started_at"].is_string() ? body["started_at"] : JSON(now()) } };
    if (body.contains("error_description") && body["error_description"].is_string())
        build["error_description"] = body["error_description"];
    m_state.at("builds")[projectID].push_back(std::move(build));
    save();
    return answer(200, JSON::object());
}

std::optional<HTTPServerResponse> LocalDistribution::appStoreConnect(const HTTPServerRequest& request)
{
    if (request.header("Authorization") != "Bearer " + appStoreConnectToken())
        return ascFailure(401, "The API key is not this account's");
    if (request.path == "/v1/builds" && request.method == "GET")
        return builds(request);
    if (request.path == "/v1/buildUploads" && request.method == "POST") {
        const auto body = bodyOf(request);
        if (!body)
            return ascFailure(400, "The body is not JSON");
        return upload(*body);
    }
    return std::nullopt;
}

HTTPServerResponse LocalDistribution::builds(const HTTPServerRequest& request) const
{
    const std::string app = request.queryItem("filter[app]").value_or("");
    const std::string version = request.queryItem("filter[preReleaseVersion.version]").value_or("");
    const std::string platform = request.queryItem("filter[preReleaseVersion.platform]").value_or("");
    // The newest build of that app, version and platform: the stand-in asks for one only.
    std::optional<long long> newest;
    for (const JSON& upload : m_state.at("uploads")) {
        if (text(upload, "app") != app || text(upload, "version") != version || text(upload, "platform") != platform)
            continue;
        const long long number = std::stoll(text(upload, "buildNumber"));
        newest = newest ? std::max(*newest, number) : number;
    }
    JSON data = JSON::array();
    if (newest)
        data.push_back(JSON { { "id", app + "-" + std::to_string(*newest) }, { "type", "builds" },
            { "attributes", { { "version", std::to_string(*newest) } } } });
    return answer(200, JSON { { "data", data } });
}

HTTPServerResponse LocalDistribution::upload(const JSON& body)
{
    const JSON* attributes = nullptr;
    const JSON* app = nullptr;
    try {
        attributes = &body.at("data").at("attributes");
        app = &body.at("data").at("relationships").at("app").at("data").at("id");
    } catch (const JSON::exception&) {
        return ascFailure(422, "An upload names its app and its build");
    }
    const std::string number = text(*attributes, "buildNumber");
    const bool numeric = !number.empty() && number.size() < 10 && number.find_first_not_of("0123456789") == std::string::npos;
    if (!app->is_string() || !numeric || text(*attributes, "version").empty())
        return ascFailure(422, "An upload needs its version and a build number of digits");
    for (const JSON& earlier : m_state.at("uploads")) {
        if (text(earlier, "app") == app->get<std::string>() && text(earlier, "version") == text(*attributes, "version")
            && text(earlier, "platform") == text(*attributes, "platform") && text(earlier, "buildNumber") == number)
            return ascFailure(409, "The bundle version must be higher than the previously uploaded version.");
    }
    m_state.at("uploads").push_back(JSON { { "app", *app }, { "version", (*attributes)["version"] },
        { "platform", (*attributes)["platform"] }, { "buildNumber", number }, { "fileName", text(*attributes, "fileName") } });
    save();
    return answer(
        201, JSON { { "data", { { "id", "upload-" + std::to_string(m_state.at("uploads").size()) }, { "type", "buildUploads" } } } });
}

} // namespace vorlix
