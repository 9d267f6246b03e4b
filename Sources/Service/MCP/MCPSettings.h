#pragma once

#include "Foundation/Settings/UserDefaultsProperty.h"

#include <string>

namespace vorlix {

// Where the MCP server catalogue looks things up. Settings, so a deployment (or a test) can point
// them elsewhere; each falls back to its default when nothing is stored.

// The public MCP registry; "v0/servers" is appended to it.
struct MCPRegistryBaseURLSetting {
    using Value = std::string;
    static constexpr std::string_view key = "app.vorlix.MCPRegistryBaseURL";
    static Value defaultValue() { return "https://registry.modelcontextprotocol.io"; }
    static std::optional<Value> read(const UserDefaults& store) { return readString<MCPRegistryBaseURLSetting>(store); }
    static void write(const Value& value, UserDefaults& store) { writeString<MCPRegistryBaseURLSetting>(value, store); }
};

// The host of another provider's MCP hosting directory, whose servers the registry lists but the
// application does not offer.
struct MCPExcludedDirectoryHostSetting {
    using Value = std::string;
    static constexpr std::string_view key = "app.vorlix.MCPExcludedDirectoryHost";
    static Value defaultValue() { return "server.smithery.ai"; }
    static std::optional<Value> read(const UserDefaults& store) { return readString<MCPExcludedDirectoryHostSetting>(store); }
    static void write(const Value& value, UserDefaults& store) { writeString<MCPExcludedDirectoryHostSetting>(value, store); }
};

// A favicon service answering "s2/favicons?domain=<host>&sz=128".
struct MCPFaviconServiceBaseURLSetting {
    using Value = std::string;
    static constexpr std::string_view key = "app.vorlix.MCPFaviconServiceBaseURL";
    static Value defaultValue() { return "https://www.google.com"; }
    static std::optional<Value> read(const UserDefaults& store) { return readString<MCPFaviconServiceBaseURLSetting>(store); }
    static void write(const Value& value, UserDefaults& store) { writeString<MCPFaviconServiceBaseURLSetting>(value, store); }
};

// The GitHub web site, whose "<owner>.png" is the owner's avatar.
struct MCPGitHubBaseURLSetting {
    using Value = std::string;
    static constexpr std::string_view key = "app.vorlix.MCPGitHubBaseURL";
    static Value defaultValue() { return "https://github.com"; }
    static std::optional<Value> read(const UserDefaults& store) { return readString<MCPGitHubBaseURLSetting>(store); }
    static void write(const Value& value, UserDefaults& store) { writeString<MCPGitHubBaseURLSetting>(value, store); }
};

template<class P>
typename P::Value settingValue(const UserDefaults& store)
{
    return P::read(store).value_or(P::defaultValue());
}

} // namespace vorlix
