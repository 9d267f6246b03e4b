/*
 * Holds the records a registry page is decoded into, and the error for a failed request. A page
 * contains wrappers, a wrapper pairs a server with its metadata, and a server carries its remotes
 * with their headers. The plain records list their JSON keys in codingFields(), while the page has
 * its own codec. Optional members keep "not given" apart from a given value; the client and
 * MCPRegistryEntry::make() decide what absence means.
 */
#pragma once

#include "Base/Core/Error.h"
#include "Base/JSON/JSONCoding.h"

#include <optional>
#include <string>
#include <vector>

namespace vorlix {

// The public MCP registry's server list ("v0/servers"), as far as the application reads it.
// Decode only; every other key is ignored.

struct RegistryIcon {
    std::string src;
    static constexpr auto codingFields() { return std::tuple { jsonField("src", &RegistryIcon::src) }; }
};

struct RegistryRepository {
    std::optional<std::string> url;
    static constexpr auto codingFields() { return std::tuple { jsonField("url", &RegistryRepository::url) }; }
};

struct RegistryHeaderRequirement {
    std::string name;
    std::optional<std::string> description;
    // Absent counts as required; just an explicit false lets make() leave the header out.
    std::optional<bool> isRequired;
    // Absent is read as not secret.
    std::optional<bool> isSecret;
    // Becomes the entry's valueTemplate, a pattern such as "Bearer {token}" rather than a finished
    // value.
    std::optional<std::string> value;

    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("name", &RegistryHeaderRequirement::name),
            jsonField("description", &RegistryHeaderRequirement::description),
            jsonField("isRequired", &RegistryHeaderRequirement::isRequired),
            jsonField("isSecret", &RegistryHeaderRequirement::isSecret),
            jsonField("value", &RegistryHeaderRequirement::value),
        };
    }
};

struct RegistryRemote {
    // "streamable-http" is preferred over "sse"; another type is used when neither is offered.
    std::string type;
    std::string url;
    std::optional<std::vector<RegistryHeaderRequirement>> headers;

    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("type", &RegistryRemote::type),
            jsonField("url", &RegistryRemote::url),
            jsonField("headers", &RegistryRemote::headers),
        };
    }
};

struct RegistryServer {
    // Identifies the server: the client drops later listings with a name it has already accepted.
    std::string name;
    std::optional<std::string> title;
    std::optional<std::string> description;
    std::optional<std::vector<RegistryIcon>> icons;
    std::optional<RegistryRepository> repository;
    // Absent or empty means there is nothing to connect to, and make() returns no entry.
    std::optional<std::vector<RegistryRemote>> remotes;
    std::optional<std::string> websiteUrl;

    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("name", &RegistryServer::name),
            jsonField("title", &RegistryServer::title),
            jsonField("description", &RegistryServer::description),
            jsonField("icons", &RegistryServer::icons),
            jsonField("repository", &RegistryServer::repository),
            jsonField("remotes", &RegistryServer::remotes),
            jsonField("websiteUrl", &RegistryServer::websiteUrl),
        };
    }
};

struct OfficialMeta {
    std::optional<bool> isLatest;
    static constexpr auto codingFields() { return std::tuple { jsonField("isLatest", &OfficialMeta::isLatest) }; }
};

struct RegistryMeta {
    std::optional<OfficialMeta> official;
    static constexpr auto codingFields()
    {
        // The dots and the slash belong to a single key; this is not a path into nested objects.
        return std::tuple { jsonField("io.modelcontextprotocol.registry/official", &RegistryMeta::official) };
    }
};

// The metadata sits beside the server in the JSON, not inside it, hence this extra level.
struct RegistryServerWrapper {
    RegistryServer server;
    std::optional<RegistryMeta> meta;

    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("server", &RegistryServerWrapper::server),
            jsonField("_meta", &RegistryServerWrapper::meta),
        };
    }
};

struct PageMetadata {
    // Absent on the last page, which ends the download; otherwise it is sent back with the next
    // request.
    std::optional<std::string> nextCursor;
    static constexpr auto codingFields() { return std::tuple { jsonField("nextCursor", &PageMetadata::nextCursor) }; }
};

// One page of the listing. A server that does not decode drops only itself; "servers" that is
// not a list, or malformed "metadata", fails the page.
struct RegistryPage {
    std::vector<RegistryServerWrapper> servers;
    std::optional<PageMetadata> metadata;
};

// Must be declared before the first use that would instantiate the general codec for RegistryPage,
// which is why it stands next to the type.
template<>
struct JSONCodec<RegistryPage> {
    static RegistryPage decode(const Decoding& d);
};

// A registry request that failed: its HTTP status, or -1 when the answer was not HTTP.
class RegistryError : public Error {
public:
    enum class Case { httpStatus };

    static RegistryError httpStatus(int status) { return RegistryError(status); }

    Case errorCase() const { return Case::httpStatus; }
    int status() const { return m_status; }
    std::string description() const override { return "httpStatus(" + std::to_string(m_status) + ")"; }

private:
    explicit RegistryError(int status) : m_status(status) { }
    int m_status;
};

} // namespace vorlix
