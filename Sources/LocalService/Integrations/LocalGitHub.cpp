/*
 * Plays a GitHub account for the local service: it answers JSON requests about the account and its
 * repositories, and serves the repositories themselves over git. The two halves meet in the token
 * table: a POST to the JSON side mints a token, and a git request must then bring it as its Basic
 * password. Tokens live in memory only, so a restart voids them, while the repositories stay in
 * the data folder.
 */
#include "LocalService/Integrations/LocalGitHub.h"

#include "LocalService/Git/GitHTTPBackend.h"
#include "LocalService/Git/LocalGit.h"
#include "LocalService/Routes/ServiceReply.h"
#include "Base/Core/Crypto.h"

#include <QByteArray>
#include <QDateTime>

#include <array>

namespace vorlix {

namespace fs = std::filesystem;
namespace reply = ServiceReply;

namespace {

struct SmallRepository {
    const char* name;
    const char* description;
    std::vector<std::pair<std::string, std::string>> files;
};

// Both the constructor, which creates the repositories on disk, and the listing read this table,
// so an entry added here is hosted and listed alike. The array's size has to change with it.
const std::array<SmallRepository, 2>& smallRepositories()
{
    static const std::array<SmallRepository, 2> repositories { {
        { "hello-swift", "A greeting in SwiftUI",
            { { "README.md", "# hello-swift\n\nA greeting in SwiftUI.\n" },
                { "App/ContentView.swift",
                    "import SwiftUI\n\nstruct ContentView: View {\n    var body: some View {\n        Text(\"Hello from GitHub\")\n    "
                    "}\n}\n" } } },
        { "notes", "Plain notes", { { "README.md", "# notes\n\nPlain notes, no app.\n" }, { "NOTES.md", "Remember the milk\n" } } },
    } };
    return repositories;
}

fs::path hostFolder(const DataFolder& data)
{
    return data / "github-git";
}

} // namespace

LocalGitHub::LocalGitHub(const DataFolder& data, std::string baseURL) : m_data(data), m_baseURL(std::move(baseURL))
{
    for (const auto& repository : smallRepositories()) {
        const fs::path folder = hostFolder(m_data) / login / (std::string(repository.name) + ".git");
        // A HEAD file marks a repository that exists already. It is then left alone, so commits
        // pushed in an earlier run survive a restart.
        if (!fs::exists(folder / "HEAD"))
            LocalGit::createBareWithFiles(folder, repository.files, "Start " + std::string(repository.name));
    }
}

// The purpose only becomes part of the token's text: "clone" gives "ghs_local_clone_" and 32
// random hex digits. The same expiry goes into the table as seconds and to the client as a UTC
// date.
HTTPServerResponse LocalGitHub::token(const char* purpose)
{
    const qint64 expiry = QDateTime::currentSecsSinceEpoch() + 3600;
    std::string value = std::string("ghs_local_") + purpose + "_" + randomHex(16);
    m_tokens[value] = expiry;
    return reply::json(
        JSON { { "token", value }, { "expires_at", QDateTime::fromSecsSinceEpoch(expiry, Qt::UTC).toString(Qt::ISODate).toStdString() } });
}

// Decodes "Basic base64(user:password)" and looks up what follows the first colon; the user name
// is ignored. For "x:abc" the colon is at 1, so "abc" is looked up. A token minted at second 1000
// expires at 4600: it is good through 4599 and refused from 4600 on.
bool LocalGitHub::tokenValid(const HTTPServerRequest& request) const
{
    const auto header = request.header("Authorization");
    if (!header || !header->starts_with("Basic "))
        return false;
    const std::string credential = QByteArray::fromBase64(QByteArray::fromStdString(header->substr(6))).toStdString();
    const auto colon = credential.find(':');
    if (colon == std::string::npos)
        return false;
    const auto found = m_tokens.find(credential.substr(colon + 1));
    return found != m_tokens.end() && found->second > QDateTime::currentSecsSinceEpoch();
}

HTTPServerResponse LocalGitHub::repositories(const HTTPServerRequest& request) const
{
    const auto body = reply::objectBody(request);
    // A missing installation_id reads as 0, which is never the installation's id of 1, so it gets
    // the same 404 as a wrong one.
    if (!body || body->value("installation_id", std::int64_t(0)) != installationID)
        return reply::error(404, "No such installation");
    // Page 1 holds the whole list, so a request for another page gets an empty one, and the null
    // next_page tells the client to stop.
    if (body->value("page", std::int64_t(1)) != 1)
        return reply::json(JSON { { "repos", JSON::array() }, { "next_page", nullptr } });
    JSON repos = JSON::array();
    // Incremented before use, so the ids are 101 and 102 in table order; reordering the table
    // would renumber the repositories.
    std::int64_t id = 100;
    for (const auto& repository : smallRepositories()) {
        const std::string name = repository.name;
        repos.push_back(JSON { { "id", ++id }, { "owner", login }, { "name", name }, { "full_name", std::string(login) + "/" + name },
            { "description", repository.description }, { "default_branch", "main" },
            { "clone_url", m_baseURL + "github-git/" + login + "/" + name + ".git" }, { "is_private", false },
            { "updated_at", "2026-01-01T00:00:00Z" } });
    }
    return reply::json(JSON { { "repos", repos }, { "next_page", nullptr } });
}

// Git paths are handled first, as they take a token. An empty result means that the path belongs
// to some other part of the service, while an unknown path under "/github/" is answered here as
// not found.
std::optional<HTTPServerResponse> LocalGitHub::answer(const HTTPServerRequest& request)
{
    const std::string& path = request.path;
    if (path.starts_with("/github-git/")) {
        // Git usually asks first without credentials; the WWW-Authenticate header of this 401 is
        // what makes it try again with a user name and password.
        if (!tokenValid(request))
            return HTTPServerResponse::text(401, "a clone token is the password").withHeader("WWW-Authenticate", "Basic realm=\"GitHub\"");
        // The backend looks for repositories under the host folder, so the prefix has to go:
        // "/github-git/test-user/notes.git/info/refs" becomes "/test-user/notes.git/info/refs".
        HTTPServerRequest inside = request;
        inside.path = path.substr(std::string_view("/github-git").size());
        // The token has been checked by now, so the request's own header is passed as the expected
        // one and the backend's comparison succeeds. The header is present, since tokenValid
        // returns false without it.
        return GitHTTPBackend(hostFolder(m_data), *request.header("Authorization")).handle(inside);
    }
    if (!path.starts_with("/github/"))
        return std::nullopt;
    const JSON installation { { "id", installationID }, { "account_login", login }, { "account_type", "User" },
        { "repository_selection", "all" } };
    const JSON account { { "login", login }, { "installations", JSON::array({ installation }) } };
    if (path == "/github/linked" && request.method == "GET")
        return HTTPServerResponse::text(200, "The local GitHub account is linked to the local account already.\n");
    if (path == "/github/account" && request.method == "GET")
        return reply::json(JSON { { "account", account } });
    // The fixed GET answers come before this line; what follows is for POST alone.
    if (request.method != "POST")
        return reply::notFound(request);
    if (path == "/github/repos")
        return repositories(request);
    if (path == "/github/clone-token") {
        const auto body = reply::objectBody(request);
        if (!body || body->value("installation_id", std::int64_t(0)) != installationID)
            return reply::error(404, "No such installation");
        return token("clone");
    }
    if (path == "/github/user-token")
        return token("user");
    // The account is linked and the App installed already: a new link or installation only
    // hands back the same account.
    if (path == "/github/connect/start" || path == "/github/install/start")
        return reply::json(JSON { { "authorize_url", m_baseURL + "github/linked" }, { "state", randomHex(8) } });
    if (path == "/github/connect/complete")
        return reply::json(JSON { { "account", account } });
    return reply::notFound(request);
}

} // namespace vorlix
