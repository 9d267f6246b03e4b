#pragma once

#include "Service/MCP/MCPRegistryEntry.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlix {

// The built-in list of remote MCP servers the application recommends, shaped like registry
// entries so the settings show and install them the same way.
namespace FeaturedServers {

// Five entries in catalogue order, built once.
const std::vector<MCPRegistryEntry>& entries();
const std::vector<std::string>& registryNames();
// Exact, case-sensitive.
bool isFeatured(std::string_view registryName);
std::optional<std::size_t> featuredIndex(std::string_view registryName);

// A website for an endpoint host when an entry's documentation address is unusable: the host
// without its first label, when that label is "mcp", "server", "api", "www" or "docs" (any
// case) and at least three labels remain to drop it from.
std::optional<QUrl> websiteURL(std::string_view host);

} // namespace FeaturedServers

} // namespace vorlix
