#pragma once

#include "Base/Core/Date.h"
#include "Base/JSON/JSONCoding.h"

#include <QUrl>

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vorlix {

// A remote MCP server that the user added, as the settings, the service client and the agents'
// configuration know it. Its identity is its slug.
struct UserMCPServer {
    // How an agent talks to a remote server; matched by its exact raw text.
    enum class Transport { http, sse };

    std::string slug;
    std::string displayName;
    Transport transport = Transport::http;
    QUrl url;
    std::optional<std::string> registryName;
    std::optional<QUrl> iconURL;
    std::optional<QUrl> websiteURL;
    std::optional<QUrl> repositoryURL;
    Date addedAt;

    const std::string& id() const { return slug; }

    bool operator==(const UserMCPServer&) const = default;

    // The short identifier a free-form name installs under: lower case, every character other
    // than a-z, 0-9, "_" and "-" made "_", runs of "_" made one, "_" and "-" trimmed from both
    // ends; "server" when nothing is left. Never empty.
    static std::string makeSlug(std::string_view name);

    static std::optional<Transport> transportFromRawValue(std::string_view text);

    friend constexpr auto rawTexts(Transport)
    {
        return std::to_array<RawText<Transport>>({ { Transport::http, "http" }, { Transport::sse, "sse" } });
    }

    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("slug", &UserMCPServer::slug),
            jsonField("displayName", &UserMCPServer::displayName),
            jsonField("transport", &UserMCPServer::transport),
            jsonField("url", &UserMCPServer::url),
            jsonField("registryName", &UserMCPServer::registryName),
            jsonField("iconURL", &UserMCPServer::iconURL),
            jsonField("websiteURL", &UserMCPServer::websiteURL),
            jsonField("repositoryURL", &UserMCPServer::repositoryURL),
            jsonField("addedAt", &UserMCPServer::addedAt),
        };
    }
};

// A user's server ready for an agent, with its credentials already turned into request headers.
// The header values are secrets: handed to the agent drivers, never logged.
struct ResolvedUserMCPServer {
    std::string slug;
    UserMCPServer::Transport transport = UserMCPServer::Transport::http;
    QUrl url;
    std::map<std::string, std::string> headers;

    bool operator==(const ResolvedUserMCPServer&) const = default;
};

} // namespace vorlix

template<>
struct std::hash<vorlix::UserMCPServer> {
    std::size_t operator()(const vorlix::UserMCPServer& server) const;
};

template<>
struct std::hash<vorlix::ResolvedUserMCPServer> {
    std::size_t operator()(const vorlix::ResolvedUserMCPServer& server) const;
};
