#include "LocalService/LocalService.h"

#include "Base/Files/AppPaths.h"
#include "Base/Files/AtomicFile.h"
#include "Base/JSON/JSONWriter.h"
#include "Base/Process/Process.h"
#include "LocalService/Git/GitHTTPBackend.h"
#include "LocalService/Storage/DataFolder.h"
#include "LocalService/Storage/Identifiers.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>

#include <stdexcept>

namespace vorlix {

namespace fs = std::filesystem;

namespace {

constexpr const char* sampleName = "Sample Project";

std::string htmlEscaped(const std::string& text)
{
    return QString::fromStdString(text).toHtmlEscaped().toStdString();
}

void git(const fs::path& folder, std::vector<std::string> arguments)
{
    std::vector<std::string> command { "git", "-c", "user.name=Vorlix", "-c", "user.email=local-service@localhost" };
    command.insert(command.end(), arguments.begin(), arguments.end());
    const auto result = Process::runBlocking({ .arguments = command, .workingDirectory = folder });
    if (result.status != Process::ExitStatus::exited(0))
        throw std::runtime_error("git " + arguments.front() + " failed: " + result.standardError);
}

HTTPServerResponse page(int status, const std::string& title, const std::string& body)
{
    return HTTPServerResponse::text(status,
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + title + "</title></head><body>\n<p>" + LocalService::banner + "</p>\n" + body
            + "\n</body></html>\n",
        "text/html; charset=utf-8");
}

HTTPServerResponse notFound()
{
    return HTTPServerResponse::json(404, writeJSON(JSON { { "message", "Not found" }, { "about", LocalService::banner } }));
}

// The app's own callback scheme, or a web address on this machine.
bool isReturnToThisMachine(const QUrl& target)
{
    const QString scheme = target.scheme().toLower();
    if (scheme == QLatin1String("vorlix"))
        return true;
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    const QString host = target.host().toLower();
    return host == QLatin1String("127.0.0.1") || host == QLatin1String("::1") || host == QLatin1String("localhost");
}

} // namespace

LocalService::LocalService(fs::path dataFolder, quint16 port, quint16 webPort)
    : m_data(std::move(dataFolder))
    , m_distribution(m_data / "distribution.json")
    , m_http(port)
    , m_web(webPort)
{
    createAccount();
    createSampleProject();
    m_http.setHandler([this](const HTTPServerRequest& request) { return answer(request); });
    m_web.setHandler([this](const HTTPServerRequest& request) { return answer(request); });
}

void LocalService::setRecording(LoopbackHTTPServer::Recording recording)
{
    for (LoopbackHTTPServer* server : { &m_http, &m_web })
        server->setRecording(recording);
    m_model.setRecording(recording);
}

void LocalService::createAccount()
{
    if (const auto account = m_data.readJSON("account.json")) {
        m_userID = account->at("id").get<std::string>();
        m_email = account->at("email").get<std::string>();
        m_token = account->at("session_token").get<std::string>();
        return;
    }
    m_userID = "test-user";
    m_email = "test-user@example.com";
    m_token = "local-" + randomHex(24);
    m_data.writeJSON("account.json", JSON { { "id", m_userID }, { "email", m_email }, { "session_token", m_token } });
}

void LocalService::createSampleProject()
{
    const fs::path repository = m_data / "repo" / projectID;
    if (fs::exists(repository / "HEAD"))
        return;
    fs::create_directories(repository);
    git(repository, { "init", "-q", "--bare", "-b", "main" });
    git(repository, { "config", "http.receivepack", "true" });
    QTemporaryDir work;
    if (!work.isValid())
        throw std::runtime_error("no temporary folder for the sample project");
    const fs::path folder = work.path().toStdString();
    git(folder, { "init", "-q", "-b", "main" });
    AtomicFile::write(folder / "README.md", std::string("# ") + sampleName + "\n\nA project to try Vorlix with.\n");
    git(folder, { "add", "-A" });
    git(folder, { "commit", "-q", "-m", "Start the sample project" });
    git(folder, { "push", "-q", repository.string(), "main" });
    const fs::path metadata = repository / "metadata";
    fs::create_directories(metadata);
    git(metadata, { "init", "-q", "--bare", "-b", "main" });
    git(metadata, { "config", "http.receivepack", "true" });
}

// Only the signed-in account's agents reach the model: Claude Code sends the session token as
// its OAuth token, or in the service's own header when it has a login of its own.
bool LocalService::modelAuthorized(const HTTPServerRequest& request) const
{
    return authorized(request) || request.header("x-vorlix-session-token") == m_token;
}

HTTPServerResponse LocalService::modelSignInFirst()
{
    return HTTPServerResponse::json(
        401, R"({"type":"error","error":{"type":"authentication_error","message":"Sign in to the Vorlix local service first"}})");
}

bool LocalService::authorized(const HTTPServerRequest& request) const
{
    const auto header = request.header("Authorization");
    if (!header)
        return false;
    if (*header == "Bearer " + m_token)
        return true;
    // Git sends the token as the password of basic authentication, under any user name.
    if (!header->starts_with("Basic "))
        return false;
    const std::string credential = QByteArray::fromBase64(QByteArray::fromStdString(header->substr(6))).toStdString();
    const auto colon = credential.find(':');
    return colon != std::string::npos && credential.substr(colon + 1) == m_token;
}

HTTPServerResponse LocalService::answer(const HTTPServerRequest& request)
{
    const std::string& path = request.path;
    if (path == "/" && request.method == "GET")
        return page(200, "Vorlix local service", "<p>Sign in from the app.</p>");
    if (path == "/authenticate" && request.method == "GET")
        return authenticatePage(request);
    if (path == "/authenticate/continue" && request.method == "GET")
        return continueSignIn(request);
    if (path == "/users/handoff-codes/exchange" && request.method == "POST")
        return exchange(request);
    if (path == "/anthropic" || path.starts_with("/anthropic/")) {
        HTTPServerRequest forwarded = request;
        forwarded.path = path.substr(std::string_view("/anthropic").size());
        if (!modelAuthorized(forwarded))
            return modelSignInFirst();
        return m_model.answerMessages(std::move(forwarded));
    }
    // Codex's model provider: the responses API under "openai/v1".
    if (path == "/openai" || path.starts_with("/openai/")) {
        HTTPServerRequest forwarded = request;
        forwarded.path = path.substr(std::string_view("/openai").size());
        if (!modelAuthorized(forwarded))
            return modelSignInFirst();
        return m_model.answerResponses(std::move(forwarded));
    }
    if (path.starts_with("/repo/")) {
        if (!authorized(request))
            return HTTPServerResponse::text(401, "sign in first").withHeader("WWW-Authenticate", "Basic realm=\"Vorlix\"");
        return GitHTTPBackend(m_data.root(), *request.header("Authorization")).handle(request);
    }
    // App Store Connect, as the stand-in `asc` reaches it with the account's API key.
    if (path.starts_with("/v1/"))
        return m_distribution.appStoreConnect(request).value_or(notFound());
    if (path == "/users/me" && request.method == "GET") {
        if (!authorized(request))
            return HTTPServerResponse::json(401, R"({"message":"Not signed in"})");
        return HTTPServerResponse::json(200, writeJSON(JSON { { "user", { { "id", m_userID }, { "email", m_email }, { "instructions", "" } } } }));
    }
    if (!authorized(request))
        return notFound();
    if (path == "/projects/v2" && request.method == "GET") {
        const JSON project { { "id", projectID }, { "name", sampleName }, { "user_first_run_approval_status", "approved" },
            { "created_at", "2026-01-01T00:00:00Z" }, { "updated_at", "2026-01-01T00:00:00Z" } };
        return HTTPServerResponse::json(200, writeJSON(JSON { { "projects", JSON::array({ project }) } }));
    }
    if (path == "/projects" && request.method == "GET")
        return HTTPServerResponse::json(200, R"({"projects":[]})");
    // No MCP servers of the user's, as listed and as resolved for an agent's turn.
    if ((path == "/mcp/servers" || path == "/mcp/servers/resolved") && request.method == "GET")
        return HTTPServerResponse::json(200, R"({"servers":[]})");
    // The account's message allowance, which a finished turn refreshes: nothing used yet.
    if (path == "/messages/usage" && request.method == "GET") {
        const JSON unused { { "total_amount", 1500 }, { "used_amount", 0 }, { "resets_at", "2099-01-01T00:00:00Z" } };
        return HTTPServerResponse::json(200, writeJSON(JSON { { "usage_type", "free" }, { "free_daily_credits", unused }, { "free_monthly_credits", unused } }));
    }
    if (path == "/github/account" && request.method == "GET")
        return HTTPServerResponse::json(200, R"({"account":null})");
    if (path.starts_with("/deploy/"))
        return m_distribution.deploy(request).value_or(notFound());
    return notFound();
}

HTTPServerResponse LocalService::authenticatePage(const HTTPServerRequest& request) const
{
    const std::string redirect = request.queryItem("redirect_uri").value_or("");
    const std::string state = request.queryItem("state").value_or("");
    const std::string challenge = request.queryItem("code_challenge").value_or("");
    if (redirect.empty())
        return page(400, "Sign in", "<p>The app opens this page with a redirect_uri.</p>");
    return page(200, "Sign in to Vorlix",
        "<form method=\"get\" action=\"/authenticate/continue\">"
        "<input type=\"hidden\" name=\"redirect_uri\" value=\""
            + htmlEscaped(redirect) + "\"><input type=\"hidden\" name=\"state\" value=\"" + htmlEscaped(state)
            + "\"><input type=\"hidden\" name=\"code_challenge\" value=\"" + htmlEscaped(challenge) + "\">"
              "<button id=\"authenticate\" type=\"submit\" style=\"font-size:24px;padding:16px 32px\">Continue as Test User</button></form>");
}

HTTPServerResponse LocalService::continueSignIn(const HTTPServerRequest& request)
{
    QUrl target(QString::fromStdString(request.queryItem("redirect_uri").value_or("")), QUrl::StrictMode);
    if (!target.isValid() || target.scheme().isEmpty())
        return page(400, "Sign in", "<p>No place to return to.</p>");
    // The code signs in whoever receives it: it goes back only to the app on this machine.
    if (!isReturnToThisMachine(target))
        return page(400, "Sign in", "<p>This service signs in only the app on this machine.</p>");
    const std::string code = randomHex(16);
    m_codes[code] = request.queryItem("code_challenge").value_or("");
    QUrlQuery query(target);
    query.addQueryItem(QStringLiteral("code"), QString::fromStdString(code));
    query.addQueryItem(QStringLiteral("state"), QString::fromStdString(request.queryItem("state").value_or("")));
    target.setQuery(query);
    return HTTPServerResponse::empty(302).withHeader("Location", target.toString(QUrl::FullyEncoded).toStdString());
}

HTTPServerResponse LocalService::exchange(const HTTPServerRequest& request)
{
    std::string code;
    std::string verifier;
    try {
        const JSON body = JSON::parse(request.body);
        code = body.value("code", "");
        verifier = body.value("code_verifier", "");
    } catch (const JSON::exception&) {
        return HTTPServerResponse::json(400, R"({"message":"The body is not JSON"})");
    }
    // Each code signs in once, and only for whoever holds the verifier of its challenge.
    const auto issued = m_codes.find(code);
    if (issued == m_codes.end())
        return HTTPServerResponse::json(401, R"({"message":"Unknown or used hand-off code"})");
    const std::string challenge = issued->second;
    m_codes.erase(issued);
    const std::string answered = QCryptographicHash::hash(QByteArray::fromStdString(verifier), QCryptographicHash::Sha256)
                                     .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
                                     .toStdString();
    if (!challenge.empty() && answered != challenge)
        return HTTPServerResponse::json(401, R"({"message":"The code verifier does not match"})");
    return HTTPServerResponse::json(200,
        writeJSON(JSON { { "user", { { "id", m_userID }, { "email", m_email }, { "instructions", "" } } }, { "session_token", m_token } }));
}

void LocalService::configureStandInASC() const
{
    const fs::path file = AppPaths::home() / ".vorlix-standins" / "asc.json";
    JSON settings = JSON::object();
    if (fs::exists(file)) {
        try {
            settings = JSON::parse(DataFolder::readText(file).value_or("{}"));
        } catch (const JSON::exception&) {
            settings = JSON::object();
        }
    }
    if (!settings.is_object())
        settings = JSON::object();
    settings["appStoreConnectURL"] = "http://127.0.0.1:" + std::to_string(port());
    fs::create_directories(file.parent_path());
    AtomicFile::write(file, writeJSON(settings));
}

} // namespace vorlix
