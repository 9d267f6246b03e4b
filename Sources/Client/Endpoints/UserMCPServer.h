#pragma once

#include "Base/Core/Date.h"
#include "Base/JSON/JSONCoding.h"

#include <QUrl>

#include <map>
#include <optional>
#include <string>

namespace vorlix {

// An MCP server that the user added, as the agents' configuration and the settings know it.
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

    bool operator==(const UserMCPServer&) const = default;

    friend constexpr auto rawTexts(Transport)
    {
        return std::to_array<RawText<Transport>>({ { Transport::http, "http" }, { Transport::sse, "sse" } });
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
