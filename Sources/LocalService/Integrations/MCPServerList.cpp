/*
 * Keeps the list of MCP servers in memory as one JSON object and answers the requests that read or
 * change it. The constructor loads the object from the data folder, and install, the one place
 * that changes the list, writes the whole of it back before replying. Header values are stored
 * inside each record, so replies that show a record pass it through withoutHeaders; the resolved
 * listing is the one that includes them.
 */
#include "LocalService/Integrations/MCPServerList.h"

#include "LocalService/Routes/ServiceReply.h"
#include "Base/Core/Crypto.h"

#include <QUrl>

namespace vorlix {

namespace reply = ServiceReply;

namespace {

constexpr const char* mcpFile = "mcp.json";

// The record as the service lists it: without the header values.
JSON withoutHeaders(const JSON& server)
{
    JSON record = server;
    record.erase("headers");
    return record;
}

} // namespace

MCPServerList::MCPServerList(const DataFolder& data) : m_data(data)
{
    m_state = m_data.readJSON(mcpFile).value_or(JSON { { "servers", JSON::array() } });
    // Covers a file that parses but has another shape. The object test must come first, because
    // indexing an array or a string by key throws. On an object without "servers" the index adds a
    // null, which fails the array test and leads to the empty list.
    if (!m_state.is_object() || !m_state["servers"].is_array())
        m_state = JSON { { "servers", JSON::array() } };
}

void MCPServerList::save() const
{
    m_data.writeJSON(mcpFile, m_state);
}

std::optional<HTTPServerResponse> MCPServerList::answer(const HTTPServerRequest& request)
{
    const std::string& path = request.path;
    if (!path.starts_with("/mcp/"))
        return std::nullopt;
    if (path == "/mcp/servers" && request.method == "GET") {
        JSON servers = JSON::array();
        for (const JSON& server : m_state["servers"])
            servers.push_back(withoutHeaders(server));
        return reply::json(JSON { { "servers", servers } });
    }
    if (path == "/mcp/servers/resolved" && request.method == "GET") {
        JSON servers = JSON::array();
        for (const JSON& server : m_state["servers"]) {
            // Picks out what is needed to connect, header values included. A server installed
            // without sign-in has no "headers" key and gets an empty object.
            servers.push_back(JSON { { "slug", server["slug"] }, { "transport", server["transport"] }, { "url", server["url"] },
                { "headers", server.value("headers", JSON::object()) } });
        }
        return reply::json(JSON { { "servers", servers } });
    }
    if (request.method != "POST")
        return reply::notFound(request);
    const auto parts = reply::segments(path);
    // Matches "/mcp/servers/<id>/reauth", whose third segment is the id. This comes before the
    // body is parsed, so such a request needs none. A known id gets 400 with the reason, an
    // unknown one 404.
    if (parts && parts->size() == 4 && (*parts)[1] == "servers" && (*parts)[3] == "reauth") {
        for (const JSON& server : m_state["servers"]) {
            if (server.value("id", "") == (*parts)[2])
                return reply::error(400, "The local service signs in to MCP servers with headers only; install it again with new ones");
        }
        return reply::error(404, "No MCP server " + (*parts)[2]);
    }
    const auto body = reply::objectBody(request);
    if (!body)
        return reply::error(400, "The body is not a JSON object");
    if (path == "/mcp/install/begin")
        return install(*body, JSON::object());
    if (path == "/mcp/install/static-auth") {
        const JSON headers = body->value("headers", JSON::object());
        // An empty set is refused here because install takes empty headers to mean a server
        // without sign-in, and would record it as "none".
        if (!headers.is_object() || headers.empty())
            return reply::error(400, "Static sign-in needs at least one header");
        for (const auto& [name, value] : headers.items()) {
            if (!value.is_string())
                return reply::error(400, "Header " + name + " is not text");
        }
        return install(*body, headers);
    }
    return reply::notFound(request);
}

// All checks come before the list is touched, so a refused install leaves both memory and file as
// they were.
HTTPServerResponse MCPServerList::install(const JSON& body, const JSON& headers)
{
    const std::string slug = body.value("slug", "");
    const std::string transport = body.value("transport", "");
    const QUrl url(QString::fromStdString(body.value("url", "")), QUrl::StrictMode);
    if (slug.empty() || (transport != "http" && transport != "sse"))
        return reply::error(400, "A server needs a slug and the http or sse transport");
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")) || url.host().isEmpty())
        return reply::error(400, "A server's URL is an http or https address");
    // Without headers the service can only install a server that takes no sign-in; the user
    // says which by giving headers or not.
    const bool staticAuth = !headers.empty();
    JSON server { { "id", randomHex(8) }, { "slug", slug }, { "display_name", body.value("display_name", slug) },
        { "transport", transport }, { "url", url.toString(QUrl::FullyEncoded).toStdString() },
        { "auth_kind", staticAuth ? "static" : "none" }, { "added_at", reply::now() } };
    // These fields are optional: one that is absent or not text is left out of the record and does
    // not fail the install.
    for (const char* key : { "registry_name", "icon_url", "website_url", "repository_url" }) {
        if (body.contains(key) && body[key].is_string())
            server[key] = body[key];
    }
    auto& servers = m_state["servers"];
    // The slug identifies a server, so installing it again replaces the old record. The new one
    // takes over the id, which keeps reauth paths valid, but nothing else: old headers are
    // dropped, added_at is new and the record moves to the end. With a, b, c stored, reinstalling
    // a gives b, c, a. The loop must stop after erase, which invalidates its iterator.
    for (auto it = servers.begin(); it != servers.end(); ++it) {
        if (it->value("slug", "") == slug) {
            server["id"] = (*it)["id"];
            servers.erase(it);
            break;
        }
    }
    if (staticAuth)
        server["headers"] = headers;
    servers.push_back(server);
    save();
    // The reply's shape tells the two routes apart: "kind" is sent only for an install without
    // headers.
    if (staticAuth)
        return reply::json(JSON { { "server", withoutHeaders(server) } });
    return reply::json(JSON { { "kind", "installed" }, { "server", withoutHeaders(server) } });
}

} // namespace vorlix
