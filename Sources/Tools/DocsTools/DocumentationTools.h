#pragma once

#include "Base/JSON/JSONCoding.h"
#include "Docs/Client/DocumentationRecords.h"
#include "Tools/Registry/Tool.h"

#include <string>
#include <vector>

namespace vorlix {

// Where the documentation search can run: only a build for Apple silicon on macOS 26 or later
// has the system's documentation index. Injectable, so every outcome can be reached anywhere.
struct DocumentationPlatform {
    enum class Processor { appleSilicon, intel };

    Processor processor = Processor::intel;
    // The major version of macOS; 0 on a system that is not macOS.
    int systemMajorVersion = 0;

    // The processor this program was built for (any but 64-bit ARM counts as Intel) and, on
    // Linux, a system older than macOS 26.
    static DocumentationPlatform current();
};

class ReadDocsToolError : public GenericError {
public:
    using GenericError::GenericError;
};

class SearchDocsToolError : public GenericError {
public:
    using GenericError::GenericError;
};

// Returns one documentation page by the identifier a search gave, with its full text.
class ReadDocsTool : public TypedTool<ReadDocsTool> {
public:
    struct Arguments {
        std::string identifier;
        // An absent object counts as an empty one, so the missing member is what is reported.
        static Arguments make(const std::optional<JSON>& arguments);
    };

    explicit ReadDocsTool(DocumentationPlatform platform = DocumentationPlatform::current()) : m_platform(platform) { }

    std::string name() const override { return "read_docs"; }
    std::string description() const override;
    JSON inputSchema() const override;
    Task<MCPCallToolResult> call(Arguments arguments, std::stop_token stop = {}) const;

private:
    DocumentationPlatform m_platform;
};

// Finds documentation pages by meaning; the answers carry no page text.
class SearchDocsTool : public TypedTool<SearchDocsTool> {
public:
    struct Arguments {
        std::string query;
        std::vector<std::string> frameworks;
        int limit = 10;
        static Arguments make(const std::optional<JSON>& arguments);
    };

    struct Response {
        std::vector<SearchResult> results;
        static constexpr auto codingFields() { return std::tuple { jsonField("results", &Response::results) }; }
    };

    explicit SearchDocsTool(DocumentationPlatform platform = DocumentationPlatform::current()) : m_platform(platform) { }

    std::string name() const override { return "search_docs"; }
    std::string description() const override { return "Searches Apple Developer Documentation using semantic matching."; }
    JSON inputSchema() const override;
    Task<MCPCallToolResult> call(Arguments arguments, std::stop_token stop = {}) const;

private:
    DocumentationPlatform m_platform;
};

} // namespace vorlix
