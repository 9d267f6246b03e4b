/*
 * Turns a fixed table of rows into registry entries and answers whether, and at which position, a
 * registry name is among them. Three function-local statics are each built on first use from the
 * one before: the entries from the table, the names from the entries, the name-to-position map
 * from the names. All three therefore agree on row order. Deriving a website from a host stands
 * apart from them and serves as a fallback while an entry is built.
 */
#include "Service/MCP/FeaturedServers.h"

#include <QString>

#include <map>

namespace vorlix::FeaturedServers {

namespace {

struct Row {
    const char* registryName;
    const char* title;
    const char* description;
    const char* url;
    const char* documentation;
    const char* repository;
};

// Row order is what featuredIndex reports, so moving a row changes its position.
constexpr Row rows[] = {
    { "com.figma.mcp/mcp", "Figma", "Inspect Figma files, components, and design tokens for translation into code.",
        "https://mcp.figma.com/mcp", "https://developers.figma.com/docs/figma-mcp-server/", "https://github.com/figma/figma-mcp" },
    { "app.linear/linear", "Linear", "Browse and update Linear issues, projects, and cycles.", "https://mcp.linear.app/mcp",
        "https://linear.app/docs/mcp", "https://github.com/linear/linear" },
    { "com.notion/mcp", "Notion", "Search and edit pages, databases, and comments in your Notion workspace.", "https://mcp.notion.com/mcp",
        "https://www.notion.com/help/notion-mcp", "https://github.com/makenotion/notion-mcp-server" },
    { "io.github.getsentry/sentry-mcp", "Sentry", "Triage errors, query issues, and pull stack traces from Sentry.",
        "https://mcp.sentry.dev/mcp", "https://docs.sentry.io/product/sentry-mcp/", "https://github.com/getsentry/sentry-mcp" },
    { "com.stripe/mcp", "Stripe", "Look up customers, charges, subscriptions, and invoices in Stripe.", "https://mcp.stripe.com",
        "https://docs.stripe.com/mcp", "https://github.com/stripe/agent-toolkit" },
};

// The endpoint is dereferenced unchecked, so each row's url must be one parseRegistryURL accepts;
// the documentation and repository addresses may fail to parse.
MCPRegistryEntry entry(const Row& row)
{
    const QUrl url = *parseRegistryURL(row.url);
    auto website = parseRegistryURL(row.documentation);
    if (!website)
        website = websiteURL(url.host().toStdString());
    return MCPRegistryEntry {
        .registryName = row.registryName,
        .title = std::string(row.title),
        .description = row.description,
        .transport = UserMCPServer::Transport::http,
        .url = url,
        .iconURL = std::nullopt,
        .repositoryURL = parseRegistryURL(row.repository),
        .websiteURL = website,
        .requiredHeaders = {},
    };
}

const std::map<std::string, std::size_t, std::less<>>& index()
{
    // The transparent comparator lets a string_view be looked up without building a std::string.
    static const auto positions = [] {
        std::map<std::string, std::size_t, std::less<>> map;
        const auto& names = registryNames();
        // emplace keeps the first position if a name should occur twice.
        for (std::size_t i = 0; i < names.size(); ++i)
            map.emplace(names[i], i);
        return map;
    }();
    return positions;
}

} // namespace

const std::vector<MCPRegistryEntry>& entries()
{
    // Built once, under the language's guard for local statics; callers may keep the reference.
    static const auto list = [] {
        std::vector<MCPRegistryEntry> built;
        for (const Row& row : rows)
            built.push_back(entry(row));
        return built;
    }();
    return list;
}

const std::vector<std::string>& registryNames()
{
    static const auto names = [] {
        std::vector<std::string> list;
        for (const auto& e : entries())
            list.push_back(e.registryName);
        return list;
    }();
    return names;
}

bool isFeatured(std::string_view registryName)
{
    return index().contains(registryName);
}

std::optional<std::size_t> featuredIndex(std::string_view registryName)
{
    const auto it = index().find(registryName);
    if (it == index().end())
        return std::nullopt;
    return it->second;
}

std::optional<QUrl> websiteURL(std::string_view host)
{
    std::vector<std::string> labels;
    std::size_t start = 0;
    // The pass with start equal to the size handles an empty host or a trailing dot; the next
    // start lies past the end and stops the loop.
    while (start <= host.size()) {
        std::size_t end = host.find('.', start);
        if (end == std::string_view::npos)
            end = host.size();
        // Empty labels are dropped, so "mcp..example.com." still counts three.
        if (end > start)
            labels.emplace_back(host.substr(start, end - start));
        start = end + 1;
    }
    // With two labels, as in "mcp.com", dropping the first would leave only "com".
    if (labels.size() < 3)
        return std::nullopt;
    const QString first = QString::fromStdString(labels.front()).toLower();
    if (first != "mcp" && first != "server" && first != "api" && first != "www" && first != "docs")
        return std::nullopt;
    std::string rest;
    for (std::size_t i = 1; i < labels.size(); ++i)
        rest += (i > 1 ? "." : "") + labels[i];
    return parseRegistryURL("https://" + rest);
}

} // namespace vorlix::FeaturedServers
