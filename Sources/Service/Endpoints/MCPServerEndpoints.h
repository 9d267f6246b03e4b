#pragma once

#include "AI/Model/UserMCPServer.h"
#include "Service/Transport/APIClient.h"

#include "Base/Async/Task.h"
#include <QUrl>

#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vorlix {

// One installed server as the service keeps it for the user.
struct MCPServer {
    // Which credentials the service holds for the server.
    enum class AuthKind { oauth, static_, none };

    std::string id;
    std::string slug;
    std::string displayName;
    UserMCPServer::Transport transport = UserMCPServer::Transport::http;
    QUrl url;
    std::optional<std::string> registryName;
    std::optional<QUrl> iconURL;
    std::optional<QUrl> websiteURL;
    std::optional<QUrl> repositoryURL;
    AuthKind authKind = AuthKind::none;
    Date addedAt;

    // The agents' view of it (without the service's id and the kind of credentials).
    UserMCPServer userMCPServer() const;

    bool operator==(const MCPServer&) const = default;
};

// What the client asks the service to install.
struct MCPInstallInput {
    std::string slug;
    std::string displayName;
    UserMCPServer::Transport transport = UserMCPServer::Transport::http;
    QUrl url;
    std::optional<std::string> registryName;
    std::optional<QUrl> iconURL;
    std::optional<QUrl> websiteURL;
    std::optional<QUrl> repositoryURL;

    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("slug", &MCPInstallInput::slug),
            jsonField("display_name", &MCPInstallInput::displayName),
            jsonField("transport", &MCPInstallInput::transport),
            jsonField("url", &MCPInstallInput::url),
            jsonField("registry_name", &MCPInstallInput::registryName),
            jsonField("icon_url", &MCPInstallInput::iconURL),
            jsonField("website_url", &MCPInstallInput::websiteURL),
            jsonField("repository_url", &MCPInstallInput::repositoryURL),
        };
    }
};

// How an installation started: done, waiting for the user's OAuth sign-in at a URL, or in need
// of header values that only the static-auth installation can supply.
struct MCPInstallBeginResult {
    struct Installed {
        MCPServer server;
        bool operator==(const Installed&) const = default;
    };
    struct OAuth {
        QUrl authorizationURL;
        bool operator==(const OAuth&) const = default;
    };
    struct StaticAuthRequired {
        bool operator==(const StaticAuthRequired&) const = default;
    };

    std::variant<Installed, OAuth, StaticAuthRequired> value;

    bool operator==(const MCPInstallBeginResult&) const = default;
};

// The user's servers, in the service's order.
Task<std::vector<MCPServer>> mcpServers(AuthenticatedAPIClient client, std::stop_token stop = {});
// The servers with their credentials as headers; entries of an unknown transport are left out.
Task<std::vector<ResolvedUserMCPServer>> resolvedMCPServers(AuthenticatedAPIClient client, std::stop_token stop = {});
// An answer whose kind names a payload it lacks fails with unexpectedResponseType.
Task<MCPInstallBeginResult> beginMCPInstall(AuthenticatedAPIClient client, MCPInstallInput input, std::stop_token stop = {});
// `headers` are the user's credentials for the server; they go into the body and nowhere else.
Task<MCPServer> installMCPServerWithStaticAuth(
    AuthenticatedAPIClient client, MCPInstallInput input, std::map<std::string, std::string> headers, std::stop_token stop = {});
// The URL at which the user signs in to the server again.
Task<QUrl> reauthenticateMCPServer(AuthenticatedAPIClient client, std::string id, std::stop_token stop = {});

} // namespace vorlix
