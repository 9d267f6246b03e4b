#include "LocalService/LocalService.h"

#include "Base/Files/AppPaths.h"
#include "Base/Files/AtomicFile.h"
#include "Base/Files/PrivateDirectory.h"
#include "Base/JSON/JSONWriter.h"
#include "LocalService/Git/GitHTTPBackend.h"
#include "LocalService/Git/LocalGit.h"
#include "LocalService/Model/Scripts/AppSketch.h"
#include "LocalService/Routes/ServiceReply.h"
#include "Net/LocalService/LocalServiceRuntime.h"
#include "Base/Core/Crypto.h"
#include "Net/Environment/VorlixClientEnvironment.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QDateTime>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <cctype>
#include <chrono>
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

// A sign-in code signs in whoever exchanges it, so it goes only to the app, at the callback
// the app's local environment names and whose scheme only the app takes.
bool isAppCallback(const std::string& redirect)
{
    return redirect == VorlixClientEnvironment::local.authCallbackURL().toString(QUrl::FullyEncoded).toStdString();
}

// A PKCE challenge of the S256 method: base64url without padding, 43 characters for SHA-256
// (RFC 7636 allows up to 128).
bool isChallenge(const std::string& text)
{
    return text.size() >= 43 && text.size() <= 128 && std::all_of(text.begin(), text.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '-' || c == '_';
    });
}

bool isVerifier(const std::string& text)
{
    return text.size() >= 43 && text.size() <= 128 && std::all_of(text.begin(), text.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
    });
}

// A field of the sign-in page's address or of its form.
using SignInFields = std::function<std::optional<std::string>(const char* name)>;

// What the sign-in page and its button ask of the app's request; none when it may go on.
std::optional<std::string> signInFault(const SignInFields& field)
{
    if (!isAppCallback(field("redirect_uri").value_or("")))
        return "This service signs in only the Vorlix app on this machine, at the app's own callback.";
    if (!isChallenge(field("code_challenge").value_or("")) || field("code_challenge_method") != "S256")
        return "The app opens this page with a PKCE challenge of the S256 method.";
    return std::nullopt;
}

// The fields the page's form posted (application/x-www-form-urlencoded).
SignInFields postedFields(const HTTPServerRequest& request)
{
    QString body = QString::fromStdString(request.body);
    body.replace(QLatin1Char('+'), QLatin1Char(' '));
    return [form = QUrlQuery(body)](const char* name) -> std::optional<std::string> {
        const QString key = QString::fromLatin1(name);
        if (!form.hasQueryItem(key))
            return std::nullopt;
        return form.queryItemValue(key, QUrl::FullyDecoded).toStdString();
    };
}

// A code is exchanged within seconds of the click; one left lying about is good for nothing.
constexpr qint64 codeSeconds = 300;
// Codes asked for and never exchanged are forgotten, the oldest first, past this many. Only the
// page's own form mints one, one for each challenge, so the app's pending code is the newest.
constexpr std::size_t outstandingCodes = 16;

// The largest request the app and its agents send whole: a model request through the
// pass-through, whose pictures travel in it as base64 (the responses API takes up to 50 MB a
// request, the messages API 32 MB). Classic projects' code, feedback with its pictures and git's
// fetch negotiation are far smaller; a push is not held in memory at all.
constexpr std::size_t largestBody = std::size_t(64) * 1024 * 1024;
// What a request without any of the account's credentials carries: the launch check, the
// hand-off exchange, another device's sign-in request, a few hundred bytes each.
constexpr std::size_t largestSignedOutBody = std::size_t(64) * 1024;
// A push goes to a file: the whole history of an imported project at worst.
constexpr std::size_t largestPush = std::size_t(4) * 1024 * 1024 * 1024;

// Every client of the service sends a request's head at once and its body without pausing:
// a connection that does not is one nobody uses. A body has one deadline, however it trickles
// in; a push (the account's own, into a file) gets the time the largest one takes.
constexpr std::chrono::seconds headTimeout { 10 };
constexpr std::chrono::seconds bodyTimeout { 60 };
constexpr std::chrono::minutes pushTimeout { 30 };
// Well within the 1024 open files a desktop session allows a program by default, leaving room
// for the repositories' git processes and the model's own connections. The pages and the
// scripted model's own ports serve a handful of clients at most.
constexpr std::size_t apiConnections = 256;
constexpr std::size_t sideConnections = 32;

std::unique_ptr<LoopbackHTTPServer> listenAt(quint16 port, bool mayMove)
{
    using Addresses = LoopbackHTTPServer::Addresses;
    try {
        return std::make_unique<LoopbackHTTPServer>(port, Addresses::bothLoopbacks);
    } catch (const std::runtime_error&) {
        if (!mayMove || port == 0)
            throw;
        return std::make_unique<LoopbackHTTPServer>(0, Addresses::bothLoopbacks);
    }
}

std::unique_ptr<LoopbackHTTPServer> listenForPages(quint16 port, bool mayGo)
{
    try {
        return std::make_unique<LoopbackHTTPServer>(port, LoopbackHTTPServer::Addresses::bothLoopbacks);
    } catch (const std::runtime_error&) {
        if (!mayGo)
            throw;
        return nullptr;
    }
}

} // namespace

LocalService::LocalService(fs::path dataFolder, Ports ports)
    : m_data(std::move(dataFolder))
    , m_distribution(m_data / "distribution.json")
    , m_http(listenAt(ports.api, ports.apiMayMove))
    , m_web(listenForPages(ports.web, ports.pagesMayGo))
    , m_account(m_data)
    , m_projects(m_data, "http://127.0.0.1:" + std::to_string(m_web ? m_web->port() : m_http->port()) + "/share/")
    , m_classicProjects(m_data)
    , m_classicStreams(m_classicProjects, [this](const HTTPServerRequest& request) { return m_account.authorized(request); })
    , m_credits(m_data)
    , m_feedback(m_data)
    , m_mcp(m_data)
    , m_github(m_data, "http://127.0.0.1:" + std::to_string(m_http->port()) + "/")
    , m_formKey(randomHex(32))
{
    // Pushes arrive here as they come; what a killed run left is of no use to anyone.
    const fs::path incoming = m_data / "incoming";
    std::error_code ignored;
    fs::remove_all(incoming, ignored);
    PrivateDirectory::create(incoming);
    createSampleProject();
    createSampleClassicProject();
    // The classic projects' live streams are websockets on the service's own port.
    m_http->setWebSocketRoute(m_classicStreams.route());
    for (LoopbackHTTPServer* server : { m_http.get(), m_web.get() }) {
        if (!server)
            continue;
        guard(*server, server == m_http.get() ? apiConnections : sideConnections);
        server->setStreamingHandler([this, server](const HTTPServerRequest& request, std::shared_ptr<HTTPResponseWriter> writer) {
            serve(*server, request, std::move(writer));
        });
    }
    // The scripted model keeps ports of its own, which the service answers for in-process.
    guard(m_model.messages().http(), sideConnections);
    guard(m_model.responses().http(), sideConnections);
}

LocalService::~LocalService()
{
    // Their connections end with the servers; nobody is told of it any more.
    for (const auto& lease : m_leases)
        lease->setOnDisconnected({});
    m_uses = {};
}

// Every port of the service is this user's alone, on this machine's names only, and bounded in
// what it takes from a peer.
void LocalService::guard(LoopbackHTTPServer& server, std::size_t connections)
{
    LoopbackHTTPServer::Guards guards;
    guards.sameUserOnly = true;
    guards.loopbackHostOnly = true;
    guards.maxBodyBytes = largestBody;
    guards.headTimeout = headTimeout;
    guards.bodyTimeout = bodyTimeout;
    guards.maxConnections = connections;
    guards.bodyFolder = m_data / "incoming";
    server.setGuards(std::move(guards));
    server.setHeadCheck([this](const HTTPServerRequest& head) { return checkHead(head); });
}

// The repositories turn away a request without their credential before reading a byte of its
// body, and take a push into a file, never into memory, however large. Any other request may
// carry the largest body a client of ours sends whole only with one of the account's
// credentials: what is asked without one (the launch check, the hand-off exchange, another
// device's sign-in) is a few hundred bytes, and a web page that posts to the port has none.
LoopbackHTTPServer::HeadDecision LocalService::checkHead(const HTTPServerRequest& head)
{
    using Decision = LoopbackHTTPServer::HeadDecision;
    const bool repository = head.path.starts_with("/repo/");
    if (repository || head.path.starts_with("/github-git/")) {
        if (!(repository ? m_account.gitAuthorized(head) : m_github.tokenValid(head)))
            return Decision::refuse(answer(head));
        return Decision::inFile(largestPush, pushTimeout);
    }
    return Decision::inMemory(carriesCredential(head) ? largestBody : largestSignedOutBody);
}

bool LocalService::carriesCredential(const HTTPServerRequest& head) const
{
    return modelAuthorized(head) || inAppAgentAuthorized(head)
        || head.header("Authorization") == "Bearer " + m_distribution.appStoreConnectToken();
}

// The model requests go to a real provider when there is one; everything else is answered
// whole.
void LocalService::serve(LoopbackHTTPServer& server, const HTTPServerRequest& request, std::shared_ptr<HTTPResponseWriter> writer)
{
    if (request.path == LocalServiceRuntime::leasePath && request.method == "GET") {
        holdLease(server, request, std::move(writer));
        return;
    }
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
    for (LoopbackHTTPServer* server : { m_http.get(), m_web.get() }) {
        if (server)
            server->setRecording(recording);
    }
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
    if (path == "/authenticate/continue" && request.method == "POST")
        return continueSignIn(request);
    if (path == "/users/handoff-codes/exchange" && request.method == "POST")
        return exchange(request);
    if (path == LocalServiceRuntime::proofPath && request.method == "GET")
        return proveRuntime(request);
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

// The page's form carries, beside its fields, a token of them that only the service can make:
// whoever has it has read the page. A web page elsewhere can have a browser send requests here
// but never read what comes back, so it cannot mint a code, which would sign in a challenge of
// its own or push the app's pending code out.
std::string LocalService::formToken(const std::string& challenge, const std::string& state) const
{
    return QMessageAuthenticationCode::hash(QByteArray::fromStdString("sign-in\n" + challenge + "\n" + state),
        QByteArray::fromStdString(m_formKey), QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

HTTPServerResponse LocalService::authenticatePage(const HTTPServerRequest& request) const
{
    const SignInFields field = [&](const char* name) { return request.queryItem(name); };
    if (const auto fault = signInFault(field))
        return page(400, "Sign in", "<p>" + htmlEscaped(*fault) + "</p>");
    const auto hidden = [&](const char* name, const std::string& value) {
        return "<input type=\"hidden\" name=\"" + std::string(name) + "\" value=\"" + htmlEscaped(value) + "\">";
    };
    const auto passed = [&](const char* name) { return hidden(name, field(name).value_or("")); };
    const std::string token = formToken(*field("code_challenge"), field("state").value_or(""));
    // Shown only as a page of its own: a frame would let another page take the click.
    return page(200, "Sign in to Vorlix",
        "<form method=\"post\" action=\"/authenticate/continue\">" + passed("redirect_uri") + passed("state") + passed("code_challenge")
            + passed("code_challenge_method") + hidden("form_token", token)
            + "<button id=\"authenticate\" type=\"submit\" style=\"font-size:24px;padding:16px 32px\">Continue as Test User</button></form>")
        .withHeader("X-Frame-Options", "DENY")
        .withHeader("Content-Security-Policy", "frame-ancestors 'none'")
        .withHeader("Cache-Control", "no-store");
}

HTTPServerResponse LocalService::continueSignIn(const HTTPServerRequest& request)
{
    const SignInFields field = postedFields(request);
    if (const auto fault = signInFault(field))
        return page(400, "Sign in", "<p>" + htmlEscaped(*fault) + "</p>");
    const std::string challenge = *field("code_challenge");
    const std::string state = field("state").value_or("");
    if (!sameSecret(field("form_token").value_or(""), formToken(challenge, state)))
        return page(403, "Sign in", "<p>Sign in from the Vorlix app: its sign-in page is the one to continue from.</p>");
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // A second press of the same page's button replaces its earlier code.
    std::erase_if(m_codes, [&](const auto& issued) { return issued.second.expiresAt <= now || issued.second.challenge == challenge; });
    while (m_codes.size() >= outstandingCodes) {
        m_codes.erase(std::min_element(m_codes.begin(), m_codes.end(),
            [](const auto& a, const auto& b) { return a.second.expiresAt < b.second.expiresAt; }));
    }
    // 32 characters, as the app expects of a hand-off code.
    const std::string code = randomHex(16);
    m_codes[code] = IssuedCode { challenge, now + codeSeconds };
    QUrl target(QString::fromStdString(*field("redirect_uri")), QUrl::StrictMode);
    QUrlQuery query(target);
    query.addQueryItem(QStringLiteral("code"), QString::fromStdString(code));
    query.addQueryItem(QStringLiteral("state"), QString::fromStdString(state));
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
    if (issued == m_codes.end() || issued->second.expiresAt <= QDateTime::currentSecsSinceEpoch()) {
        if (issued != m_codes.end())
            m_codes.erase(issued);
        return ServiceReply::error(401, "Unknown or used hand-off code");
    }
    const std::string challenge = issued->second.challenge;
    m_codes.erase(issued);
    const std::string answered = QCryptographicHash::hash(QByteArray::fromStdString(verifier), QCryptographicHash::Sha256)
                                     .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
                                     .toStdString();
    if (!isVerifier(verifier) || !sameSecret(answered, challenge))
        return ServiceReply::error(401, "The code verifier does not match");
    return ServiceReply::json(JSON { { "user", m_account.user() }, { "session_token", m_account.sessionToken() } });
}

// Answers the launcher's challenge; the secret itself never leaves the service.
HTTPServerResponse LocalService::proveRuntime(const HTTPServerRequest& request)
{
    const std::string challenge = request.queryItem("challenge").value_or("");
    if (m_runtimeSecret.empty())
        return ServiceReply::notFound(request);
    if (!LocalServiceRuntime::isChallenge(challenge))
        return ServiceReply::error(400, "A challenge is up to 128 hexadecimal digits");
    if (m_uses.proofAnswered)
        m_uses.proofAnswered();
    return ServiceReply::json(JSON { { "proof", LocalServiceRuntime::proof(m_runtimeSecret, challenge) } });
}

// An app's hold on the service: the proof in the head, then a body that ends only with the
// service, which is how the app learns that its service has gone.
void LocalService::holdLease(LoopbackHTTPServer& server, const HTTPServerRequest& request, std::shared_ptr<HTTPResponseWriter> writer)
{
    const std::string challenge = request.queryItem("challenge").value_or("");
    if (m_runtimeSecret.empty() || !request.header(LocalServiceRuntime::leaseHeader)) {
        server.respond(ServiceReply::notFound(request), std::move(writer));
        return;
    }
    if (!LocalServiceRuntime::isChallenge(challenge)) {
        server.respond(ServiceReply::error(400, "A challenge is up to 128 hexadecimal digits"), std::move(writer));
        return;
    }
    writer->writeHead(200,
        { { LocalServiceRuntime::proofHeader, LocalServiceRuntime::proof(m_runtimeSecret, challenge) }, { "Content-Type", "text/plain" },
            { "Cache-Control", "no-store" } },
        HTTPServerResponse::Framing::Chunked, HTTPServerResponse::Connection::Close);
    writer->setOnDisconnected([this, held = writer.get()] {
        std::erase_if(m_leases, [&](const auto& lease) { return lease.get() == held; });
        if (m_uses.leasesChanged)
            m_uses.leasesChanged(m_leases.size());
    });
    m_leases.push_back(std::move(writer));
    if (m_uses.leasesChanged)
        m_uses.leasesChanged(m_leases.size());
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
