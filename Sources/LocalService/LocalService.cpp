#include "LocalService/LocalService.h"

#include "Base/Files/AppPaths.h"
#include "Base/Files/AtomicFile.h"
#include "Base/JSON/JSONWriter.h"
#include "LocalService/Git/GitHTTPBackend.h"
#include "LocalService/Git/LocalGit.h"
#include "LocalService/Model/Scripts/AppSketch.h"
#include "LocalService/Routes/ServiceReply.h"
#include "LocalService/Storage/Identifiers.h"

#include <QByteArray>
#include <QCryptographicHash>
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

HTTPServerResponse page(int status, const std::string& title, const std::string& body)
{
    return HTTPServerResponse::text(status,
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + title + "</title></head><body>\n<p>" + LocalService::banner + "</p>\n" + body
            + "\n</body></html>\n",
        "text/html; charset=utf-8");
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
    , m_account(m_data)
    , m_projects(m_data, "http://127.0.0.1:" + std::to_string(m_web.port()) + "/share/")
    , m_classicProjects(m_data)
    , m_classicStreams(m_classicProjects, [this](const HTTPServerRequest& request) { return m_account.authorized(request); })
    , m_credits(m_data)
    , m_feedback(m_data)
    , m_mcp(m_data)
    , m_github(m_data, "http://127.0.0.1:" + std::to_string(m_http.port()) + "/")
{
    createSampleProject();
    createSampleClassicProject();
    // The classic projects' live streams are websockets on the service's own port.
    m_http.setWebSocketRoute(m_classicStreams.route());
    for (LoopbackHTTPServer* server : { &m_http, &m_web }) {
        server->setStreamingHandler([this, server](const HTTPServerRequest& request, std::shared_ptr<HTTPResponseWriter> writer) {
            serve(*server, request, std::move(writer));
        });
    }
}

// The model requests go to a real provider when there is one; everything else is answered
// whole.
void LocalService::serve(LoopbackHTTPServer& server, const HTTPServerRequest& request, std::shared_ptr<HTTPResponseWriter> writer)
{
    static const std::string inAppAgentRoot = std::string(inAppAgentPrefix) + "/";
    for (const auto& [prefix, api] : { std::pair { std::string_view("/anthropic/"), ModelForwarder::API::messages },
             std::pair { std::string_view("/openai/"), ModelForwarder::API::responses },
             std::pair { std::string_view(inAppAgentRoot), ModelForwarder::API::messages } }) {
        if (!request.path.starts_with(prefix) || !m_forwarder.forwards(api))
            continue;
        const bool inAppAgent = prefix == inAppAgentRoot;
        if (!(inAppAgent ? inAppAgentAuthorized(request) : modelAuthorized(request))) {
            server.respond(inAppAgent ? inAppAgentRefused() : modelSignInFirst(), std::move(writer));
            return;
        }
        HTTPServerRequest forwarded = request;
        forwarded.path = request.path.substr(prefix.size() - 1);
        m_forwarder.forward(api, std::move(forwarded), std::move(writer));
        return;
    }
    server.respond(answer(request), std::move(writer));
}

void LocalService::setRecording(LoopbackHTTPServer::Recording recording)
{
    for (LoopbackHTTPServer* server : { &m_http, &m_web })
        server->setRecording(recording);
    m_model.setRecording(recording);
}

void LocalService::createSampleProject()
{
    const fs::path repository = m_data / "repo" / projectID;
    if (!fs::exists(repository / "HEAD")) {
        LocalGit::createBareWithFiles(repository,
            { { "README.md", std::string("# ") + sampleName + "\n\nA project to try Vorlix with.\n" } }, "Start the sample project");
        LocalGit::createBare(repository / "metadata");
    }
    m_projects.adopt(projectID, sampleName);
}

// An account with a classic project is offered classic projects beside agent projects (and
// with them the in-app agent): the sample one is a small app to start from.
void LocalService::createSampleClassicProject()
{
    AppSketch sketch;
    sketch.title = "Hello Classic";
    sketch.values = { "One file of SwiftUI" };
    m_classicProjects.adopt(classicProjectID, "Sample Classic Project", sketch.source());
}

// Only the signed-in account's agents reach the model: Claude Code sends the session token as
// its OAuth token, or in the service's own header when it has a login of its own.
bool LocalService::modelAuthorized(const HTTPServerRequest& request) const
{
    return m_account.authorized(request) || request.header("x-vorlix-session-token") == m_account.sessionToken();
}

// The in-app agent has no account of its own: it sends the deployment's key, never the
// session token.
bool LocalService::inAppAgentAuthorized(const HTTPServerRequest& request) const
{
    return !m_inAppAgentKey.empty() && request.header("x-api-key") == m_inAppAgentKey;
}

HTTPServerResponse LocalService::inAppAgentRefused()
{
    return HTTPServerResponse::json(401, R"({"type":"error","error":{"type":"authentication_error","message":"invalid x-api-key"}})");
}

HTTPServerResponse LocalService::modelSignInFirst()
{
    return HTTPServerResponse::json(
        401, R"({"type":"error","error":{"type":"authentication_error","message":"Sign in to the Vorlix local service first"}})");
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
    if (path == inAppAgentPrefix || path.starts_with(std::string(inAppAgentPrefix) + "/")) {
        HTTPServerRequest forwarded = request;
        forwarded.path = path.substr(inAppAgentPrefix.size());
        if (!inAppAgentAuthorized(forwarded))
            return inAppAgentRefused();
        return m_model.answerInAppMessages(std::move(forwarded));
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
        if (!m_account.gitAuthorized(request))
            return HTTPServerResponse::text(401, "sign in first").withHeader("WWW-Authenticate", "Basic realm=\"Vorlix\"");
        return GitHTTPBackend(m_data.root(), *request.header("Authorization")).handle(request);
    }
    // App Store Connect, as the stand-in `asc` reaches it with the account's API key.
    if (path.starts_with("/v1/"))
        return m_distribution.appStoreConnect(request).value_or(ServiceReply::notFound(request));
    // What a client without a session may ask.
    if (auto answered = m_account.signedOutAnswer(request))
        return std::move(*answered);
    // The GitHub repositories take their clone tokens, and the page a browser opens nothing.
    if (path.starts_with("/github-git/") || path == "/github/linked")
        return m_github.answer(request).value_or(ServiceReply::notFound(request));
    if (!m_account.authorized(request))
        return ServiceReply::error(401, "Sign in to the Vorlix local service first");
    if (auto answered = m_account.answer(request))
        return std::move(*answered);
    if (auto answered = projectsAnswer(request))
        return std::move(*answered);
    if (auto answered = integrationsAnswer(request))
        return std::move(*answered);
    return ServiceReply::notFound(request);
}

std::optional<HTTPServerResponse> LocalService::projectsAnswer(const HTTPServerRequest& request)
{
    if (auto answered = m_projects.answer(request))
        return answered;
    if (auto answered = m_classicProjects.answer(request))
        return answered;
    const std::string& path = request.path;
    // What else the app may ask of a classic project (copies, shares, icons) this service
    // does not keep.
    if (path.starts_with("/projects/"))
        return ServiceReply::notFound(request);
    if (path.starts_with("/go/"))
        return ServiceReply::error(404, "No such shared project");
    if (path.starts_with("/deploy/"))
        return m_distribution.deploy(request).value_or(ServiceReply::notFound(request));
    return std::nullopt;
}

std::optional<HTTPServerResponse> LocalService::integrationsAnswer(const HTTPServerRequest& request)
{
    if (auto answered = m_credits.answer(request))
        return answered;
    if (auto answered = m_feedback.answer(request))
        return answered;
    if (auto answered = m_mcp.answer(request))
        return answered;
    return m_github.answer(request);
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
        return ServiceReply::error(400, "The body is not JSON");
    }
    // Each code signs in once, and only for whoever holds the verifier of its challenge.
    const auto issued = m_codes.find(code);
    if (issued == m_codes.end())
        return ServiceReply::error(401, "Unknown or used hand-off code");
    const std::string challenge = issued->second;
    m_codes.erase(issued);
    const std::string answered = QCryptographicHash::hash(QByteArray::fromStdString(verifier), QCryptographicHash::Sha256)
                                     .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
                                     .toStdString();
    if (!challenge.empty() && answered != challenge)
        return ServiceReply::error(401, "The code verifier does not match");
    return ServiceReply::json(JSON { { "user", m_account.user() }, { "session_token", m_account.sessionToken() } });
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
