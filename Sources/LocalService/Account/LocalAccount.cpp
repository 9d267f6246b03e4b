/*
 * Keeps one local user with a single session token, checks requests against that token and answers
 * the account and sign-in paths. The account is loaded from disk or created at construction, and
 * changes to the token or instructions are saved at once. Device sign-in requests live only in
 * memory: signedOutAnswer() creates them and answer() looks them up by id. Neither of the two
 * checks the token itself, so the caller decides when to use authorized() or gitAuthorized(). An
 * empty optional from either means the path is not theirs.
 */
#include "LocalService/Account/LocalAccount.h"

#include "LocalService/Routes/ServiceReply.h"
#include "Base/Core/Crypto.h"

#include <QByteArray>
#include <QDateTime>

namespace vorlix {

namespace reply = ServiceReply;

namespace {

constexpr const char* accountFile = "account.json";
// A device's sign-in waits this long for the user's approval.
constexpr qint64 loginRequestSeconds = 600;

std::string newToken()
{
    return "local-" + randomHex(24);
}

} // namespace

LocalAccount::LocalAccount(const DataFolder& data) : m_data(data)
{
    // A stored account must hold id, email and session_token, as at() throws without them;
    // instructions may be absent and then read as empty.
    if (const auto account = m_data.readJSON(accountFile)) {
        m_userID = account->at("id").get<std::string>();
        m_email = account->at("email").get<std::string>();
        m_token = account->at("session_token").get<std::string>();
        m_instructions = account->value("instructions", "");
        return;
    }
    m_userID = "test-user";
    m_email = "test-user@example.com";
    m_token = newToken();
    // Saved at once so that the next start loads this same token instead of making another.
    save();
}

void LocalAccount::save() const
{
    m_data.writeJSON(
        accountFile, JSON { { "id", m_userID }, { "email", m_email }, { "session_token", m_token }, { "instructions", m_instructions } });
}

// What clients get to see of the account: the session token is left out.
JSON LocalAccount::user() const
{
    return JSON { { "id", m_userID }, { "email", m_email }, { "instructions", m_instructions } };
}

bool LocalAccount::authorized(const HTTPServerRequest& request) const
{
    const auto header = request.header("Authorization");
    if (!header)
        return false;
    if (*header == "Bearer " + m_token)
        return true;
    if (!header->starts_with("Basic "))
        return false;
    // Skips the six characters of "Basic ", then takes what follows the first colon as the
    // password. The user name is ignored: "x:local-ab" matches the token "local-ab".
    const std::string credential = QByteArray::fromBase64(QByteArray::fromStdString(header->substr(6))).toStdString();
    const auto colon = credential.find(':');
    return colon != std::string::npos && credential.substr(colon + 1) == m_token;
}

// Stricter than authorized() for Basic: the whole encoded pair is compared, so the user name must
// be gitUserName as well.
bool LocalAccount::gitAuthorized(const HTTPServerRequest& request) const
{
    const std::string credential = std::string(gitUserName) + ":" + m_token;
    const auto header = request.header("Authorization");
    return header
        && (*header == "Bearer " + m_token || *header == "Basic " + QByteArray::fromStdString(credential).toBase64().toStdString());
}

std::optional<HTTPServerResponse> LocalAccount::signedOutAnswer(const HTTPServerRequest& request)
{
    const std::string& path = request.path;
    if (path == "/launch" && request.method == "POST")
        return reply::json(JSON::object());
    if (request.method == "POST"
        && (path == "/users/request-verification-code" || path == "/users/confirm-verification-code" || path == "/users/sign-in-with-apple"
            || path == "/users/sign-in-with-google-token"))
        return reply::error(400, "The local service signs in with the browser only: use \"Sign in with browser\"");
    if (path.starts_with("/go/") && request.method == "GET")
        return reply::error(404, "No such shared project");
    // Another device asks to be signed in; the signed-in user approves it by its id.
    if (path == "/users/login-requests" && request.method == "POST") {
        const auto body = reply::objectBody(request);
        const std::string name = body ? body->value("display_name", "") : std::string();
        if (name.empty())
            return reply::error(400, "A device names itself");
        const std::string id = randomHex(8);
        // The expiry is an absolute time in seconds: a request made at 1000 expires at 1600.
        m_loginRequests[id] = LoginRequest { name, QDateTime::currentSecsSinceEpoch() + loginRequestSeconds, false };
        return reply::json(JSON { { "id", id } });
    }
    return std::nullopt;
}

std::optional<HTTPServerResponse> LocalAccount::answer(const HTTPServerRequest& request)
{
    const std::string& path = request.path;
    if (path == "/users/me" && request.method == "GET")
        return reply::json(JSON { { "user", user() } });
    if (path == "/users/me" && request.method == "DELETE")
        return reply::error(403, "The local account cannot be deleted: vorlix-local-service --reset starts afresh");
    if (path == "/users/me/instructions" && request.method == "POST") {
        const auto body = reply::objectBody(request);
        if (!body || !body->contains("instructions") || !(*body)["instructions"].is_string())
            return reply::error(400, "Instructions are text");
        // Replaces the whole text; an empty string clears it.
        m_instructions = (*body)["instructions"].get<std::string>();
        save();
        return reply::json(JSON { { "user", user() } });
    }
    // Signing out ends the session: its token is good for nothing from now on.
    if (path == "/users/logout" && request.method == "POST") {
        // Both authorization checks compare with m_token, so replacing it shuts out Bearer and
        // Basic holders of the old one alike. Saving keeps the old token from returning after a
        // restart.
        m_token = newToken();
        save();
        return reply::empty();
    }
    if (!path.starts_with("/users/login-requests/"))
        return std::nullopt;
    // The id is the third segment: "/users/login-requests/ab" has three parts, and
    // "/users/login-requests/ab/verify" has four.
    const auto parts = reply::segments(path);
    if (!parts || parts->size() < 3 || parts->size() > 4)
        return reply::notFound(request);
    const auto found = m_loginRequests.find((*parts)[2]);
    // The expiry second itself counts as expired: a request expiring at 1600 is last found at
    // 1599.
    if (found == m_loginRequests.end() || found->second.expiresAt <= QDateTime::currentSecsSinceEpoch())
        return reply::error(404, "No such sign-in request, or it has expired");
    if (parts->size() == 3 && request.method == "GET") {
        return reply::json(JSON { { "login_request",
            { { "id", found->first }, { "display_name", found->second.displayName },
                { "expires_at",
                    QDateTime::fromSecsSinceEpoch(found->second.expiresAt, Qt::UTC).toString(Qt::ISODate).toStdString() } } } });
    }
    if (parts->size() == 4 && (*parts)[3] == "verify" && request.method == "POST") {
        // Approval only sets the flag; the expiry stays as it was, and approving twice gives the
        // same answer.
        found->second.verified = true;
        return reply::json(JSON { { "status", "verified" } });
    }
    return reply::notFound(request);
}

} // namespace vorlix
