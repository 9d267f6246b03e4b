#pragma once

#include "AI/Model/UserMCPServer.h"
#include "Service/MCP/RegistryRecords.h"

#include <QUrl>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlix {

// A header that requests to a server must carry. The value the user types is a secret: it is
// stored through the service and never logged.
struct MCPHeaderRequirement {
    std::string name;
    std::string description;
    bool isSecret = false;
    // The registry's value pattern, which may name a placeholder in braces ("Bearer {token}").
    std::optional<std::string> valueTemplate;

    bool operator==(const MCPHeaderRequirement&) const = default;

    // The text between the template's first "{" and the first "}" after it; none when empty.
    std::optional<std::string> placeholderName() const;
    // The header value to store for what the user typed: the template's text around the
    // placeholder put around it, unless the typed text already starts with the prefix.
    std::string applyingTemplate(std::string_view typed) const;
};

// One remote MCP server that can be offered for installation, from the public registry or the
// featured catalogue. Identified by its registry name. The URLs come from a public registry:
// whoever opens or fetches them accepts http(s) only.
struct MCPRegistryEntry {
    std::string registryName;
    std::optional<std::string> title;
    std::string description;
    UserMCPServer::Transport transport = UserMCPServer::Transport::http;
    QUrl url;
    std::optional<QUrl> iconURL;
    std::optional<QUrl> repositoryURL;
    std::optional<QUrl> websiteURL;
    std::vector<MCPHeaderRequirement> requiredHeaders;

    bool operator==(const MCPRegistryEntry&) const = default;
    const std::string& id() const { return registryName; }

    // The entry for a listed server, or none when it has no remote the application can use.
    static std::optional<MCPRegistryEntry> make(const RegistryServer& server);

    // The short name shown in lists and matched by search.
    std::string displayName() const;
    // The identifier the entry installs under.
    std::string slug() const;
    // The page for more information: the website, else the repository, else the endpoint.
    QUrl linkURL() const;
};

// An absolute URL with a scheme and a host, or none.
std::optional<QUrl> parseRegistryURL(std::string_view text);

// Exposed for their tables of cases.
std::string strippingServerSuffixes(std::string_view text);
std::string displayNameFromRegistryName(std::string_view registryName);

} // namespace vorlix

template<>
struct std::hash<vorlix::MCPHeaderRequirement> {
    std::size_t operator()(const vorlix::MCPHeaderRequirement& header) const;
};

template<>
struct std::hash<vorlix::MCPRegistryEntry> {
    std::size_t operator()(const vorlix::MCPRegistryEntry& entry) const;
};
