/*
 * Stands in for the whole backend: sign-in, account, projects, git repositories, distribution and
 * the model. Two HTTP servers share one answer() router and therefore the same account, token and
 * pending sign-in codes. The constructor loads or creates the account and the sample repository in
 * the data folder, so both outlive a restart on that folder. Sign-in runs from authenticatePage()
 * through continueSignIn(), which issues a code, to exchange(), which trades it for the session
 * token that authorized() checks. Model requests go through model(), which queues the script's
 * answer and then forwards the request to the messages server.
 */
#include "Support/FakeService/FakeService.h"

#include "Base/Files/AppPaths.h"
#include "Base/Files/AtomicFile.h"
#include "Base/JSON/JSONWriter.h"
#include "Base/Process/Process.h"
#include "Support/Files.h"
#include "Support/GitHttpBackend.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>

#include <stdexcept>

namespace vorlix::test {

namespace fs = std::filesystem;

namespace {

constexpr const char* sampleName = "Sample Project";
constexpr const char* commitTitlePromptStart = "Write a git commit title";

// Gives two digits for each byte, so randomHex(16) is 32 characters long. A value of 171 becomes
// "ab": 171 >> 4 is 10 and 171 & 15 is 11.
std::string randomHex(int bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (int i = 0; i < bytes; ++i) {
        const auto value = QRandomGenerator::system()->bounded(256);
        text += digits[value >> 4];
        text += digits[value & 15];
    }
    return text;
}

// Escapes quotes as well as angle brackets, which lets the result stand inside a quoted attribute,
// as authenticatePage() uses it.
std::string htmlEscaped(const std::string& text)
{
    return QString::fromStdString(text).toHtmlEscaped().toStdString();
}

void git(const fs::path& folder, std::vector<std::string> arguments)
{
    // The identity is passed on the command line so that commits work on a machine where git has
    // no user configured.
    std::vector<std::string> command { "git", "-c", "user.name=Vorlix", "-c", "user.email=fake-service@localhost" };
    command.insert(command.end(), arguments.begin(), arguments.end());
    const auto result = Process::runBlocking({ .arguments = command, .workingDirectory = folder });
    // Any other exit ends in an exception, so a half-made repository stops the constructor instead
    // of being served. The message names the subcommand, which is why the arguments must not be
    // empty.
    if (result.status != Process::ExitStatus::exited(0))
        throw std::runtime_error("git " + arguments.front() + " failed: " + result.standardError);
}

// Title and body go into the HTML as they are; a caller must escape whatever came from a request.
HttpResponse page(int status, const std::string& title, const std::string& body)
{
    return HttpResponse::text(status,
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + title + "</title></head><body>\n<p>" + FakeService::banner + "</p>\n" + body
            + "\n</body></html>\n",
        "text/html; charset=utf-8");
}

HttpResponse notFound()
{
    return HttpResponse::json(404, writeJSON(JSON { { "message", "Not found" }, { "about", FakeService::banner } }));
}

std::string userWords(const JSON& message)
{
    // The conditional yields a copy, either of the content or a null value, and the reference
    // keeps it alive to the end of the function.
    const JSON& content = message.contains("content") ? message["content"] : JSON();
    if (content.is_string())
        return content.get<std::string>();
    std::string words;
    if (!content.is_array())
        return words;
    for (const auto& block : content) {
        if (block.value("type", "") != "text")
            continue;
        const std::string text = block.value("text", "");
        // Claude Code adds reminders of its own as text blocks beside the user's.
        if (text.starts_with("<system-reminder>"))
            continue;
        // Each match replaces the one before, so the last text block that is not a reminder wins.
        // With none, the result is empty.
        words = text;
    }
    return words;
}

// One tool_result block is enough, even with text blocks beside it; model() then counts the
// message as a result and does not look in it for the user's words.
bool isToolResult(const JSON& message)
{
    const JSON& content = message.contains("content") ? message["content"] : JSON();
    if (!content.is_array())
        return false;
    for (const auto& block : content) {
        if (block.value("type", "") == "tool_result")
            return true;
    }
    return false;
}

// The texts of a system prompt or a message's content, which are a string or a list of blocks.
std::string textsOf(const JSON& content)
{
    // The newline closes each text, so that workingDirectory(), which reads up to a line end, does
    // not run on into the next block.
    if (content.is_string())
        return content.get<std::string>() + "\n";
    std::string texts;
    if (content.is_array()) {
        for (const auto& block : content) {
            if (block.is_object() && block.value("type", "") == "text")
                texts += block.value("text", "") + "\n";
        }
    }
    return texts;
}

// The agent's working directory as it tells the model (in the system prompt, or in a message of
// the system's among the conversation's); the Write tool wants an absolute path.
std::string workingDirectory(const JSON& body)
{
    // The system prompt comes first in the joined text, so a directory named there is found before
    // one named in a message.
    std::string texts = body.contains("system") ? textsOf(body["system"]) : std::string();
    if (body.contains("messages") && body["messages"].is_array()) {
        for (const auto& message : body["messages"]) {
            if (message.is_object() && message.contains("content"))
                texts += textsOf(message["content"]);
        }
    }
    // Without its first letter the label matches both "Working directory: " and "working
    // directory: ".
    static constexpr std::string_view label = "orking directory: ";
    const auto at = texts.find(label);
    if (at == std::string::npos)
        return {};
    const auto start = at + label.size();
    // From "Working directory: /tmp/a\n" this takes "/tmp/a".
    return texts.substr(start, texts.find('\n', start) - start);
}

// The conversation's latest message from the user's side (the agent may send messages of the
// system's after it).
const JSON* latestUserMessage(const JSON& messages)
{
    // Searches from the end and returns a pointer into the array, which is valid only as long as
    // the caller's messages are.
    for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
        if (it->is_object() && it->value("role", "") == "user")
            return &*it;
    }
    return nullptr;
}

// The app's own callback scheme, or a web address on this machine.
bool isReturnToThisMachine(const QUrl& target)
{
    const QString scheme = target.scheme().toLower();
    if (scheme == QLatin1String("vorlix"))
        return true;
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    // The host is compared whole, so a name such as localhost.example.com does not pass. QUrl
    // gives an IPv6 host without its brackets, hence "::1".
    const QString host = target.host().toLower();
    return host == QLatin1String("127.0.0.1") || host == QLatin1String("::1") || host == QLatin1String("localhost");
}

} // namespace

// m_distribution is built from m_data, so m_data has to be declared before it in the class:
// members are initialised in order of declaration.
FakeService::FakeService(fs::path dataFolder, quint16 port, quint16 webPort)
    : m_data(std::move(dataFolder))
    , m_distribution(m_data / "distribution.json")
    , m_http(port)
    , m_web(webPort)
{
    // The account comes before the handlers, because authorized() compares with m_token from the
    // first request on.
    createAccount();
    createSampleProject();
    m_http.setHandler([this](const HttpRequest& request) { return answer(request); });
    m_web.setHandler([this](const HttpRequest& request) { return answer(request); });
}

void FakeService::createAccount()
{
    const fs::path file = m_data / "account.json";
    // An existing account is reused, token included, so an app signed in earlier stays signed in
    // after a restart. A file lacking one of the three fields makes at() throw and the constructor
    // fail.
    if (fs::exists(file)) {
        const JSON account = JSON::parse(readFile(file));
        m_userID = account.at("id").get<std::string>();
        m_email = account.at("email").get<std::string>();
        m_token = account.at("session_token").get<std::string>();
        return;
    }
    m_userID = "test-user";
    m_email = "test-user@example.com";
    // "fake-" and 48 hex digits. The token holds no colon.
    m_token = "fake-" + randomHex(24);
    writeFile(file, writeJSON(JSON { { "id", m_userID }, { "email", m_email }, { "session_token", m_token } }));
    // The file holds the session token, so it is limited to its owner.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
}

void FakeService::createSampleProject()
{
    const fs::path repository = m_data / "repo" / projectID;
    // git init --bare writes HEAD at the top of the repository, so its presence means the sample
    // was made on an earlier start and its pushed history is kept.
    if (fs::exists(repository / "HEAD"))
        return;
    fs::create_directories(repository);
    git(repository, { "init", "-q", "--bare", "-b", "main" });
    // Lets git's HTTP backend take pushes without a REMOTE_USER being set.
    git(repository, { "config", "http.receivepack", "true" });
    // A bare repository has no working tree, so the first commit is made in a temporary one and
    // pushed. The folder is removed when this goes out of scope.
    QTemporaryDir work;
    if (!work.isValid())
        throw std::runtime_error("no temporary folder for the sample project");
    const fs::path folder = work.path().toStdString();
    git(folder, { "init", "-q", "-b", "main" });
    writeFile(folder / "README.md", std::string("# ") + sampleName + "\n\nA project to try Vorlix with.\n");
    git(folder, { "add", "-A" });
    git(folder, { "commit", "-q", "-m", "Start the sample project" });
    git(folder, { "push", "-q", repository.string(), "main" });
    // A second bare repository lies inside the first one's folder and starts without commits.
    const fs::path metadata = repository / "metadata";
    fs::create_directories(metadata);
    git(metadata, { "init", "-q", "--bare", "-b", "main" });
    git(metadata, { "config", "http.receivepack", "true" });
}

bool FakeService::authorized(const HttpRequest& request) const
{
    const auto header = request.header("Authorization");
    if (!header)
        return false;
    if (*header == "Bearer " + m_token)
        return true;
    // Git sends the token as the password of basic authentication, under any user name.
    if (!header->starts_with("Basic "))
        return false;
    // Everything after the first colon is the password: "git:fake-12" is compared as "fake-12".
    const std::string credential = QByteArray::fromBase64(QByteArray::fromStdString(header->substr(6))).toStdString();
    const auto colon = credential.find(':');
    return colon != std::string::npos && credential.substr(colon + 1) == m_token;
}

// The order of the branches matters. Those above the general authorized() check are open or check
// for themselves, each with its own refusal; a route added below it can count on a signed-in
// caller.
HttpResponse FakeService::answer(const HttpRequest& request)
{
    const std::string& path = request.path;
    if (path == "/" && request.method == "GET")
        return page(200, "Vorlix fake service", "<p>Sign in from the app.</p>");
    if (path == "/authenticate" && request.method == "GET")
        return authenticatePage(request);
    if (path == "/authenticate/continue" && request.method == "GET")
        return continueSignIn(request);
    if (path == "/users/handoff-codes/exchange" && request.method == "POST")
        return exchange(request);
    if (path == "/anthropic" || path.starts_with("/anthropic/")) {
        HttpRequest forwarded = request;
        // "/anthropic/v1/messages" becomes "/v1/messages", the path the messages server knows. The
        // slash in the test above keeps a path like "/anthropicx" out.
        forwarded.path = path.substr(std::string_view("/anthropic").size());
        return model(std::move(forwarded));
    }
    if (path.starts_with("/repo/")) {
        // Git first asks without credentials and sends them only after a 401 with this challenge,
        // so a plain 404 would make clones and pushes fail.
        if (!authorized(request))
            return HttpResponse::text(401, "sign in first").withHeader("WWW-Authenticate", "Basic realm=\"Vorlix\"");
        // The header can be dereferenced because authorized() refuses a request without one.
        return GitHttpBackend(m_data, *request.header("Authorization")).handle(request);
    }
    // App Store Connect, as the stand-in `asc` reaches it with the account's API key.
    if (path.starts_with("/v1/"))
        return m_distribution.appStoreConnect(request).value_or(notFound());
    if (path == "/users/me" && request.method == "GET") {
        // Says 401 where the routes below say 404, so the app can tell a lost session from an
        // unknown path.
        if (!authorized(request))
            return HttpResponse::json(401, R"({"message":"Not signed in"})");
        return HttpResponse::json(200, writeJSON(JSON { { "user", { { "id", m_userID }, { "email", m_email }, { "instructions", "" } } } }));
    }
    // From here on, a caller who is not signed in gets the same answer as for a path that does not
    // exist.
    if (!authorized(request))
        return notFound();
    if (path == "/projects/v2" && request.method == "GET") {
        const JSON project { { "id", projectID }, { "name", sampleName }, { "user_first_run_approval_status", "approved" },
            { "created_at", "2026-01-01T00:00:00Z" }, { "updated_at", "2026-01-01T00:00:00Z" } };
        return HttpResponse::json(200, writeJSON(JSON { { "projects", JSON::array({ project }) } }));
    }
    if (path == "/projects" && request.method == "GET")
        return HttpResponse::json(200, R"({"projects":[]})");
    // No MCP servers of the user's, as listed and as resolved for an agent's turn.
    if ((path == "/mcp/servers" || path == "/mcp/servers/resolved") && request.method == "GET")
        return HttpResponse::json(200, R"({"servers":[]})");
    // The account's message allowance, which a finished turn refreshes: nothing used yet.
    if (path == "/messages/usage" && request.method == "GET") {
        const JSON unused { { "total_amount", 1500 }, { "used_amount", 0 }, { "resets_at", "2099-01-01T00:00:00Z" } };
        return HttpResponse::json(200, writeJSON(JSON { { "usage_type", "free" }, { "free_daily_credits", unused }, { "free_monthly_credits", unused } }));
    }
    if (path == "/github/account" && request.method == "GET")
        return HttpResponse::json(200, R"({"account":null})");
    if (path.starts_with("/deploy/"))
        return m_distribution.deploy(request).value_or(notFound());
    return notFound();
}

HttpResponse FakeService::authenticatePage(const HttpRequest& request) const
{
    const std::string redirect = request.queryItem("redirect_uri").value_or("");
    const std::string state = request.queryItem("state").value_or("");
    const std::string challenge = request.queryItem("code_challenge").value_or("");
    if (redirect.empty())
        return page(400, "Sign in", "<p>The app opens this page with a redirect_uri.</p>");
    // The three values travel on as hidden fields, since the service keeps nothing about a sign-in
    // until the button is pressed. They come from the query, so each is escaped.
    return page(200, "Sign in to Vorlix",
        "<form method=\"get\" action=\"/authenticate/continue\">"
        "<input type=\"hidden\" name=\"redirect_uri\" value=\""
            + htmlEscaped(redirect) + "\"><input type=\"hidden\" name=\"state\" value=\"" + htmlEscaped(state)
            + "\"><input type=\"hidden\" name=\"code_challenge\" value=\"" + htmlEscaped(challenge) + "\">"
              "<button id=\"authenticate\" type=\"submit\" style=\"font-size:24px;padding:16px 32px\">Continue as Test User</button></form>");
}

HttpResponse FakeService::continueSignIn(const HttpRequest& request)
{
    QUrl target(QString::fromStdString(request.queryItem("redirect_uri").value_or("")), QUrl::StrictMode);
    if (!target.isValid() || target.scheme().isEmpty())
        return page(400, "Sign in", "<p>No place to return to.</p>");
    // The code signs in whoever receives it: it goes back only to the app on this machine.
    if (!isReturnToThisMachine(target))
        return page(400, "Sign in", "<p>This service signs in only the app on this machine.</p>");
    const std::string code = randomHex(16);
    // The challenge is stored under its code, for exchange() to test the verifier against.
    m_codes[code] = request.queryItem("code_challenge").value_or("");
    // Starts from the target's own query, so its parameters survive: "?x=1" becomes
    // "?x=1&code=...&state=...".
    QUrlQuery query(target);
    query.addQueryItem(QStringLiteral("code"), QString::fromStdString(code));
    // The state goes back unchanged, which lets the app match the reply to the sign-in it began.
    query.addQueryItem(QStringLiteral("state"), QString::fromStdString(request.queryItem("state").value_or("")));
    target.setQuery(query);
    return HttpResponse::empty(302).withHeader("Location", target.toString(QUrl::FullyEncoded).toStdString());
}

HttpResponse FakeService::exchange(const HttpRequest& request)
{
    std::string code;
    std::string verifier;
    try {
        const JSON body = JSON::parse(request.body);
        code = body.value("code", "");
        verifier = body.value("code_verifier", "");
    } catch (const JSON::exception&) {
        return HttpResponse::json(400, R"({"message":"The body is not JSON"})");
    }
    // Each code signs in once, and only for whoever holds the verifier of its challenge.
    const auto issued = m_codes.find(code);
    if (issued == m_codes.end())
        return HttpResponse::json(401, R"({"message":"Unknown or used hand-off code"})");
    const std::string challenge = issued->second;
    // Removed before the verifier is checked, so a wrong verifier uses the code up as well. The
    // challenge is copied first because erasing invalidates the iterator.
    m_codes.erase(issued);
    // The S256 method of PKCE: the SHA-256 of the verifier in URL-safe base64 without padding, 43
    // characters for 32 bytes. With padding or the standard alphabet it would not equal the app's
    // challenge.
    const std::string answered = QCryptographicHash::hash(QByteArray::fromStdString(verifier), QCryptographicHash::Sha256)
                                     .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
                                     .toStdString();
    if (!challenge.empty() && answered != challenge)
        return HttpResponse::json(401, R"({"message":"The code verifier does not match"})");
    return HttpResponse::json(200,
        writeJSON(JSON { { "user", { { "id", m_userID }, { "email", m_email }, { "instructions", "" } } }, { "session_token", m_token } }));
}

void FakeService::configureStandInASC() const
{
    const fs::path file = AppPaths::home() / ".vorlix-standins" / "asc.json";
    JSON settings = JSON::object();
    if (fs::exists(file)) {
        try {
            settings = JSON::parse(readFile(file));
        } catch (const JSON::exception&) {
            // Settings that cannot be read as JSON are replaced by an empty object, as are those
            // that are JSON but not an object.
            settings = JSON::object();
        }
    }
    if (!settings.is_object())
        settings = JSON::object();
    settings["appStoreConnectURL"] = "http://127.0.0.1:" + std::to_string(port());
    fs::create_directories(file.parent_path());
    AtomicFile::write(file, writeJSON(settings));
}

FakeMessagesServer::Answer FakeService::notesScript(const ModelTurn& turn)
{
    // A turn takes two requests. The first has no tool results and gets the Write call; the agent
    // then sends the result, toolResults is 1, and the closing text ends the turn.
    if (turn.toolResults > 0)
        return FakeMessagesServer::text("I wrote your words into NOTES.md.");
    // With the directory "/tmp/a" the file is "/tmp/a/NOTES.md". The bare name is used when the
    // agent told no directory.
    const std::string file = turn.workingDirectory.empty() ? "NOTES.md" : turn.workingDirectory + "/NOTES.md";
    return FakeMessagesServer::toolUse("toolu_" + randomHex(8), "Write", JSON { { "file_path", file }, { "content", turn.userWords + "\n" } });
}

// Each streaming request of a turn is answered by the script; asked for the turn's commit title
// the model answers "Add note". Only the signed-in account's agents reach the model: Claude Code
// sends the session token as its OAuth token, or in the service's own header when it has a
// login of its own.
HttpResponse FakeService::model(HttpRequest request)
{
    // A missing header also counts as unequal to the token, so the request must pass one of the
    // two checks.
    if (!authorized(request) && request.header("x-vorlix-session-token") != m_token) {
        return HttpResponse::json(
            401, R"({"type":"error","error":{"type":"authentication_error","message":"Sign in to the Vorlix fake service first"}})");
    }
    if (request.path == "/v1/messages" && request.method == "POST") {
        try {
            const JSON body = JSON::parse(request.body);
            // This may be bound to a temporary copy, which lives until the end of the try block;
            // pointers and iterators into it must not leave that block.
            const JSON& messages = body.contains("messages") ? body["messages"] : JSON();
            // Set anew for every request, because an earlier commit title request leaves its own
            // default behind.
            m_messages.setDefaultText("Done.");
            // The raw body is searched, so the prompt is found wherever it stands, and the script
            // is then not run.
            if (request.body.find(commitTitlePromptStart) != std::string::npos) {
                m_messages.setDefaultText("<commit_title>Add note</commit_title>");
            } else if (messages.is_array() && body.value("stream", false) && latestUserMessage(messages)) {
                ModelTurn turn { body, workingDirectory(body), {}, 0 };
                // Back from the latest message to the user's words, counting the tool results.
                for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
                    if (!it->is_object() || it->value("role", "") != "user")
                        continue;
                    // For a user's "hi", an assistant's tool call and a user's tool result, the
                    // walk counts one result, skips the assistant and stops at "hi". Results of
                    // earlier turns lie beyond that message and are not counted. Messages are
                    // counted, not the blocks inside them.
                    if (!isToolResult(*it)) {
                        turn.userWords = userWords(*it);
                        break;
                    }
                    ++turn.toolResults;
                }
                // Queued before the request is forwarded below, so the script's answer is waiting
                // when the messages server handles it. A request that is not streaming queues
                // nothing.
                m_messages.enqueue(m_script(turn));
            }
        } catch (const JSON::exception&) {
            // The messages server answers a body that is not JSON itself.
        }
    }
    // Other paths and bodies that failed to parse are passed on as well.
    return m_messages.answerForwarded(std::move(request));
}

} // namespace vorlix::test
