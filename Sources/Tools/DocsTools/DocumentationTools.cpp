/*
 * Serves two agent tools, one reading a documentation page by its identifier and one searching for
 * pages. The static make functions turn the JSON arguments into typed Arguments, throwing when a
 * member has the wrong type or range, and call works from those. Each call first puts the platform
 * given at construction to platformRefusal and throws the returned text as the tool's own error.
 * Otherwise it creates a client for that one request, awaits it with the caller's stop token and
 * encodes the answer as JSON.
 */
#include "Tools/DocsTools/DocumentationTools.h"

#include "Docs/Client/DocumentationClient.h"

#include <cstdint>

namespace vorlix {

namespace {

constexpr int kMinimumLimit = 3;
constexpr int kMaximumLimit = 20;
constexpr int kDefaultLimit = 10;

// The fixed text of a platform that cannot search, for "lookup" or "search"; none when it can.
std::optional<std::string> platformRefusal(const DocumentationPlatform& platform, const std::string& action)
{
    // The processor is tested before the version, so an Intel build is told about Apple silicon
    // whatever its version. The action word lands in the middle of the sentence, which is why
    // callers pass a bare noun.
    if (platform.processor != DocumentationPlatform::Processor::appleSilicon)
        return "Apple Developer Documentation " + action + " requires Apple silicon.";
    if (platform.systemMajorVersion < 26)
        return "Apple Developer Documentation " + action + " requires macOS 26 or newer.";
    return std::nullopt;
}

std::vector<std::string> frameworksArgument(const JSON& arguments)
{
    // An absent member and an empty array both give an empty list. A JSON null is neither: it is
    // present but no array, so it is refused.
    const auto member = arguments.find("frameworks");
    if (member == arguments.end())
        return {};
    // The error carries the whole member even when a single element is at fault: for ["SwiftUI",
    // 5] the agent is shown the full array, not just the 5.
    const auto refuse = [&] { return ToolArgumentError(ToolArgumentError::invalidArgumentType { "frameworks", "[String]", *member }); };
    if (!member->is_array())
        throw refuse();
    std::vector<std::string> frameworks;
    for (const auto& element : *member) {
        if (!element.is_string())
            throw refuse();
        frameworks.push_back(element.get<std::string>());
    }
    return frameworks;
}

int limitArgument(const JSON& arguments)
{
    const auto member = arguments.find("limit");
    if (member == arguments.end())
        return kDefaultLimit;
    // A number written with a fraction, such as 10.0, is stored as floating point and so fails
    // here as a type error, not a range error.
    if (!member->is_number_integer())
        throw ToolArgumentError(ToolArgumentError::invalidArgumentType { "limit", "Int", *member });
    // Unsigned values are compared as unsigned because one above the signed 64-bit maximum could
    // turn negative when read as signed. Negative values take the signed branch, so -1 is not
    // mistaken for a huge number.
    const bool inRange = member->is_number_unsigned()
        ? member->get<std::uint64_t>() >= kMinimumLimit && member->get<std::uint64_t>() <= kMaximumLimit
        : member->get<std::int64_t>() >= kMinimumLimit && member->get<std::int64_t>() <= kMaximumLimit;
    // Out-of-range limits are refused, not clamped: 2 and 21 throw, 3 and 20 pass. The message
    // spells the bounds out, so it has to change together with the two constants.
    if (!inRange)
        throw ToolArgumentError(ToolArgumentError::invalidArgumentValue { "limit", "must be between 3 and 20" });
    return static_cast<int>(member->get<std::int64_t>());
}

} // namespace

DocumentationPlatform DocumentationPlatform::current()
{
#if defined(__aarch64__)
    return { Processor::appleSilicon, 0 };
#else
    return { Processor::intel, 0 };
#endif
}

ReadDocsTool::Arguments ReadDocsTool::Arguments::make(const std::optional<JSON>& arguments)
{
    return { requiredString("identifier", arguments.value_or(JSON::object())) };
}

std::string ReadDocsTool::description() const
{
    return "Reads an Apple developer documentation page. Specify the documentation page to read with an identifier returned by "
           "the `search_docs` tool (e.g., \"/documentation/SwiftUI/Color\").";
}

JSON ReadDocsTool::inputSchema() const
{
    return JSON { { "type", "object" },
        { "properties",
            { { "identifier", { { "type", "string" }, { "description", "The identifier of the documentation page to read" } } } } },
        { "required", JSON::array({ "identifier" }) }, { "additionalProperties", false } };
}

Task<MCPCallToolResult> ReadDocsTool::call(Arguments arguments, std::stop_token stop) const
{
    if (const auto refusal = platformRefusal(m_platform, "lookup"))
        throw ReadDocsToolError(*refusal);
    DocumentationClient client;
    const auto entry = co_await client.read(std::move(arguments.identifier), stop);
    co_return Tool::structuredResult(JSONEncoder().encodeToJSON(entry), std::nullopt);
}

SearchDocsTool::Arguments SearchDocsTool::Arguments::make(const std::optional<JSON>& arguments)
{
    // An absent argument object becomes an empty one, so the required query is what gets reported
    // as missing. The query is also read first, ahead of errors in the optional members.
    const JSON object = arguments.value_or(JSON::object());
    Arguments decoded;
    decoded.query = requiredString("query", object);
    decoded.frameworks = frameworksArgument(object);
    decoded.limit = limitArgument(object);
    return decoded;
}

// The bounds come from the constants that limitArgument enforces, but the default of 10 is written
// out in the description and must follow kDefaultLimit by hand.
JSON SearchDocsTool::inputSchema() const
{
    return JSON { { "type", "object" },
        { "properties",
            { { "query", { { "type", "string" }, { "description", "The search query" } } },
                { "frameworks",
                    { { "type", "array" }, { "description", "Framework(s) to search in. Searches all frameworks if not specified." },
                        { "items", { { "type", "string" } } } } },
                { "limit",
                    { { "type", "integer" }, { "description", "Maximum number of results to return. Defaults to 10." },
                        { "minimum", kMinimumLimit }, { "maximum", kMaximumLimit } } } } },
        { "required", JSON::array({ "query" }) }, { "additionalProperties", false } };
}

Task<MCPCallToolResult> SearchDocsTool::call(Arguments arguments, std::stop_token stop) const
{
    if (const auto refusal = platformRefusal(m_platform, "search"))
        throw SearchDocsToolError(*refusal);
    // The client lives in the coroutine's frame, so it outlasts the suspension at the co_await
    // below.
    DocumentationClient client;
    std::vector<DocumentationKind> allKinds;
    // Answers without page text stay small; read_docs fetches a page's text.
    Response response;
    response.results = co_await client.search(
        std::move(arguments.query), std::move(arguments.frameworks), std::move(allKinds), arguments.limit, true, stop);
    co_return Tool::structuredResult(JSONEncoder().encodeToJSON(response), std::nullopt);
}

} // namespace vorlix
