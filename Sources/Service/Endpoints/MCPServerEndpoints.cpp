/*
 * Lists, installs and re-authenticates the user's MCP servers through the service, mapping its
 * JSON objects to the client's own types. An installation starts with beginMCPInstall, whose
 * result decides the next step: nothing more, a browser sign-in at a URL, or a call to
 * installMCPServerWithStaticAuth with header values. Answers that carry a full server object go
 * through serverFrom, which tolerates unknown words. The resolved list has its own record, because
 * it carries headers and is stricter about transports.
 */
#include "Service/Endpoints/MCPServerEndpoints.h"

#include "Service/Endpoints/EmptyRecords.h"
#include "Service/Endpoints/PathSegment.h"

namespace vorlix {

namespace {

// The service's server object. Transport and credential kind are kept as text and mapped with
// fallbacks, so that a word the client does not know never fails a whole list.
struct MCPServerDTO {
    // The service's own key for the server, and the value reauthenticateMCPServer needs; the slug
    // does not replace it.
    std::string id;
    std::string slug;
    std::string displayName;
    std::string transport;
    QUrl url;
    std::optional<std::string> registryName;
    std::optional<QUrl> iconURL;
    std::optional<QUrl> websiteURL;
    std::optional<QUrl> repositoryURL;
    std::string authKind;
    Date addedAt;

    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("id", &MCPServerDTO::id),
            jsonField("slug", &MCPServerDTO::slug),
            jsonField("display_name", &MCPServerDTO::displayName),
            jsonField("transport", &MCPServerDTO::transport),
            jsonField("url", &MCPServerDTO::url),
            jsonField("registry_name", &MCPServerDTO::registryName),
            jsonField("icon_url", &MCPServerDTO::iconURL),
            jsonField("website_url", &MCPServerDTO::websiteURL),
            jsonField("repository_url", &MCPServerDTO::repositoryURL),
            jsonField("auth_kind", &MCPServerDTO::authKind),
            jsonField("added_at", &MCPServerDTO::addedAt),
        };
    }
};

struct ResolvedDTO {
    std::string slug;
    // Kept as text so that resolvedMCPServers can drop a single entry with an unknown word instead
    // of failing the whole answer.
    std::string transport;
    QUrl url;
    std::map<std::string, std::string> headers;

    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("slug", &ResolvedDTO::slug),
            jsonField("transport", &ResolvedDTO::transport),
            jsonField("url", &ResolvedDTO::url),
            jsonField("headers", &ResolvedDTO::headers),
        };
    }
};

struct MCPServersResponse {
    std::vector<MCPServerDTO> servers;
    static constexpr auto codingFields() { return std::tuple { jsonField("servers", &MCPServersResponse::servers) }; }
};

struct MCPResolvedServersResponse {
    std::vector<ResolvedDTO> servers;
    static constexpr auto codingFields() { return std::tuple { jsonField("servers", &MCPResolvedServersResponse::servers) }; }
};

struct InstallBeginResponse {
    enum class Kind { installed, oauth, staticAuthRequired };

    Kind kind = Kind::installed;
    // Which of the two optionals must be filled depends on kind: server for installed,
    // authorizationURL for oauth, neither for staticAuthRequired. Decoding does not tie them
    // together, so beginMCPInstall checks.
    std::optional<MCPServerDTO> server;
    std::optional<QUrl> authorizationURL;

    // A friend defined inside the class is found only by argument-dependent lookup, which works
    // here because Kind is a member of this struct.
    friend constexpr auto rawTexts(Kind)
    {
        return std::to_array<RawText<Kind>>(
            { { Kind::installed, "installed" }, { Kind::oauth, "oauth" }, { Kind::staticAuthRequired, "static_auth_required" } });
    }

    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("kind", &InstallBeginResponse::kind),
            jsonField("server", &InstallBeginResponse::server),
            jsonField("authorization_url", &InstallBeginResponse::authorizationURL),
        };
    }
};

// One flat object: the input's own keys with "headers" beside them.
struct MCPStaticAuthRequest {
    // This struct has no codingFields; the JSONCodec specialization below writes it, since a plain
    // field list would nest the input under a key of its own.
    MCPInstallInput input;
    std::map<std::string, std::string> headers;
};

struct MCPStaticAuthResponse {
    MCPServerDTO server;
    static constexpr auto codingFields() { return std::tuple { jsonField("server", &MCPStaticAuthResponse::server) }; }
};

struct MCPReauthResponse {
    QUrl authorizationURL;
    static constexpr auto codingFields() { return std::tuple { jsonField("authorization_url", &MCPReauthResponse::authorizationURL) }; }
};

// Takes the object by value so that its strings and URLs can be moved out; callers must not use
// theirs after moving it in.
MCPServer serverFrom(MCPServerDTO dto)
{
    // Only the exact word "sse" is sse; anything else, other letter case included, is http.
    const auto transport = dto.transport == "sse" ? UserMCPServer::Transport::sse : UserMCPServer::Transport::http;
    // Only the exact words "oauth" and "static" are recognised. Another word, such as "OAuth" or a
    // kind added later, leaves none.
    auto authKind = MCPServer::AuthKind::none;
    if (dto.authKind == "oauth")
        authKind = MCPServer::AuthKind::oauth;
    else if (dto.authKind == "static")
        authKind = MCPServer::AuthKind::static_;
    // Filled by position, so the order must match the fields of MCPServer. The three optional URLs
    // share a type, and swapping them would compile unnoticed.
    return MCPServer { std::move(dto.id), std::move(dto.slug), std::move(dto.displayName), transport, std::move(dto.url),
        std::move(dto.registryName), std::move(dto.iconURL), std::move(dto.websiteURL), std::move(dto.repositoryURL), authKind,
        dto.addedAt };
}

} // namespace

// Must stand outside the unnamed namespace, beside the primary template, and before the post call
// that first needs it.
template<>
struct JSONCodec<MCPStaticAuthRequest> {
    static JSON encode(const MCPStaticAuthRequest& request, const Encoding& e)
    {
        JSON object = encodeFields(request.input, e);
        // None of the eight keys written by the input is "headers", so the added entry cannot
        // collide with one of them.
        object.emplace("headers", e.encode(request.headers));
        return object;
    }
};

UserMCPServer MCPServer::userMCPServer() const
{
    return UserMCPServer { slug, displayName, transport, url, registryName, iconURL, websiteURL, repositoryURL, addedAt };
}

Task<std::vector<MCPServer>> mcpServers(AuthenticatedAPIClient client, std::stop_token stop)
{
    auto answer = co_await client.get<MCPServersResponse>("mcp/servers", stop);
    std::vector<MCPServer> servers;
    servers.reserve(answer.servers.size());
    // The loop variable is a non-const reference so that each object can be moved from. No entry
    // is dropped, so the result has as many servers as the answer.
    for (MCPServerDTO& dto : answer.servers)
        servers.push_back(serverFrom(std::move(dto)));
    co_return servers;
}

Task<std::vector<ResolvedUserMCPServer>> resolvedMCPServers(AuthenticatedAPIClient client, std::stop_token stop)
{
    auto answer = co_await client.get<MCPResolvedServersResponse>("mcp/servers/resolved", stop);
    std::vector<ResolvedUserMCPServer> servers;
    for (ResolvedDTO& dto : answer.servers) {
        // An unknown transport drops the entry here, while serverFrom would turn the same word
        // into http. This list can therefore be shorter than the one from mcpServers.
        const auto transport = fromRawValue<UserMCPServer::Transport>(dto.transport);
        if (!transport)
            continue;
        servers.push_back(ResolvedUserMCPServer { std::move(dto.slug), *transport, std::move(dto.url), std::move(dto.headers) });
    }
    co_return servers;
}

Task<MCPInstallBeginResult> beginMCPInstall(AuthenticatedAPIClient client, MCPInstallInput input, std::stop_token stop)
{
    auto answer = co_await client.post<InstallBeginResponse>("mcp/install/begin", input, stop);
    switch (answer.kind) {
    case InstallBeginResponse::Kind::installed:
        // Dereferencing an empty optional is undefined behaviour, so the payload is checked before
        // it is moved out; the oauth case does the same with its URL.
        if (!answer.server)
            throw VorlixClientError::unexpectedResponseType();
        co_return MCPInstallBeginResult { MCPInstallBeginResult::Installed { serverFrom(std::move(*answer.server)) } };
    case InstallBeginResponse::Kind::oauth:
        if (!answer.authorizationURL)
            throw VorlixClientError::unexpectedResponseType();
        co_return MCPInstallBeginResult { MCPInstallBeginResult::OAuth { std::move(*answer.authorizationURL) } };
    // Needs no payload, so it leaves the switch for the return below, which also gives the
    // function a result on its final path.
    case InstallBeginResponse::Kind::staticAuthRequired: break;
    }
    co_return MCPInstallBeginResult { MCPInstallBeginResult::StaticAuthRequired {} };
}

// Sends the complete input again together with the headers, as nothing from beginMCPInstall is
// passed along. The returned server is the installed one.
Task<MCPServer> installMCPServerWithStaticAuth(
    AuthenticatedAPIClient client, MCPInstallInput input, std::map<std::string, std::string> headers, std::stop_token stop)
{
    const MCPStaticAuthRequest request { std::move(input), std::move(headers) };
    auto answer = co_await client.post<MCPStaticAuthResponse>("mcp/install/static-auth", request, stop);
    co_return serverFrom(std::move(answer.server));
}

Task<QUrl> reauthenticateMCPServer(AuthenticatedAPIClient client, std::string id, std::stop_token stop)
{
    // The path is built before the request, so an id that requirePathSegment rejects is never
    // sent.
    const std::string path = "mcp/servers/" + requirePathSegment(id) + "/reauth";
    const EmptyRequest body;
    auto answer = co_await client.post<MCPReauthResponse>(path, body, stop);
    co_return std::move(answer.authorizationURL);
}

} // namespace vorlix
