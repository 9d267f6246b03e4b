/*
 * Turns a registry record into an installable entry and derives the names shown and installed
 * under. make() picks one remote, parses its address and gathers the headers the user must supply;
 * the record is refused when no usable address results. displayName() prefers the title and falls
 * back to the registry name, both cleaned by strippingServerSuffixes(), while slug() works from
 * the registry name alone. Text is cut by grapheme clusters where case or whitespace is involved,
 * so a visible character is not split.
 */
#include "Service/MCP/MCPRegistryEntry.h"

#include "Base/Core/RecordHashing.h"
#include "Base/Text/Text.h"

#include <unicode/uchar.h>

#include <array>

namespace vorlix {

namespace {

// Spaces and tabs, the Unicode space separators, never line breaks.
bool isHorizontalWhitespace(std::string_view character)
{
    // Judges a cluster by its first code point. A line feed is a control character, not a space
    // separator, and so is kept.
    const char32_t c = firstCodePoint(character);
    return c == '\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

// Trims both ends and leaves inner spacing alone. The clusters are views into text, which lets the
// result be built from the first kept byte to the last.
std::string trimmingHorizontalWhitespace(std::string_view text)
{
    const auto characters = graphemeClusters(text);
    std::size_t begin = 0;
    std::size_t end = characters.size();
    while (begin < end && isHorizontalWhitespace(characters[begin]))
        ++begin;
    while (end > begin && isHorizontalWhitespace(characters[end - 1]))
        --end;
    if (begin == end)
        return {};
    const char* first = characters[begin].data();
    const char* last = characters[end - 1].data() + characters[end - 1].size();
    return std::string(first, last);
}

// The text without its last `count` characters.
std::string droppingLastCharacters(std::string_view text, std::size_t count)
{
    const auto characters = graphemeClusters(text);
    if (count >= characters.size())
        return {};
    // The first dropped character's offset in bytes is the length kept: "Foo MCP" without 4
    // characters has its cut at offset 3, giving "Foo".
    return std::string(text.substr(0, static_cast<std::size_t>(characters[characters.size() - count].data() - text.data())));
}

bool endsWith(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The type preference outranks list order: for an "sse" remote followed by a "streamable-http"
// one, the second is returned. With neither type present the first remote is taken. The list must
// not be empty, and the pointer is valid as long as it is.
const RegistryRemote* chosenRemote(const std::vector<RegistryRemote>& remotes)
{
    for (const char* preferred : { "streamable-http", "sse" }) {
        for (const auto& remote : remotes) {
            if (remote.type == preferred)
                return &remote;
        }
    }
    return &remotes.front();
}

// Missing text and text that does not parse both give none, so a bad optional link never costs the
// entry.
std::optional<QUrl> parsedIfPresent(const std::optional<std::string>& text)
{
    if (!text)
        return std::nullopt;
    return parseRegistryURL(*text);
}

std::size_t hashTransport(UserMCPServer::Transport transport)
{
    return std::hash<std::string_view>()(rawValue(transport));
}

} // namespace

std::optional<QUrl> parseRegistryURL(std::string_view text)
{
    // Strict mode rejects malformed text instead of repairing it. "example.com/mcp" is refused for
    // want of a scheme, "mailto:a" for want of a host; which scheme it is does not matter here.
    const QUrl url = QUrl(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return std::nullopt;
    return url;
}

std::optional<std::string> MCPHeaderRequirement::placeholderName() const
{
    if (!valueTemplate)
        return std::nullopt;
    const auto open = valueTemplate->find('{');
    if (open == std::string::npos)
        return std::nullopt;
    const auto close = valueTemplate->find('}', open + 1);
    // Empty braces name nothing, though applyingTemplate() still accepts "{}" as the place for the
    // value.
    if (close == std::string::npos || close == open + 1)
        return std::nullopt;
    // In "Bearer {token}" the braces are at 7 and 13, so 5 characters from 8 give "token".
    return valueTemplate->substr(open + 1, close - open - 1);
}

std::string MCPHeaderRequirement::applyingTemplate(std::string_view typed) const
{
    // Without a complete placeholder the typed text is used alone, and the template's own text is
    // ignored.
    if (!valueTemplate)
        return std::string(typed);
    const auto open = valueTemplate->find('{');
    if (open == std::string::npos)
        return std::string(typed);
    const auto close = valueTemplate->find('}', open + 1);
    if (close == std::string::npos)
        return std::string(typed);
    const std::string prefix = valueTemplate->substr(0, open);
    const std::string suffix = valueTemplate->substr(close + 1);
    // With "Bearer {token}", "abc" becomes "Bearer abc", and a pasted "Bearer abc" stays as it is,
    // with no suffix added either. The comparison is case-sensitive. The empty check matters
    // because every text starts with an empty prefix, which would keep a suffix from ever being
    // added.
    if (!prefix.empty() && typed.substr(0, prefix.size()) == prefix)
        return std::string(typed);
    return prefix + std::string(typed) + suffix;
}

std::optional<MCPRegistryEntry> MCPRegistryEntry::make(const RegistryServer& server)
{
    if (!server.remotes || server.remotes->empty())
        return std::nullopt;
    // From here on just this remote counts: if its address does not parse, the server yields no
    // entry.
    const RegistryRemote& remote = *chosenRemote(*server.remotes);
    const auto url = parseRegistryURL(remote.url);
    if (!url)
        return std::nullopt;

    MCPRegistryEntry entry;
    entry.registryName = server.name;
    entry.title = server.title;
    entry.description = server.description.value_or("");
    // Types other than "sse", including unknown ones that chosenRemote() fell back to, are treated
    // as HTTP.
    entry.transport = remote.type == "sse" ? UserMCPServer::Transport::sse : UserMCPServer::Transport::http;
    entry.url = *url;
    if (server.icons && !server.icons->empty())
        entry.iconURL = parseRegistryURL(server.icons->front().src);
    if (server.repository)
        entry.repositoryURL = parsedIfPresent(server.repository->url);
    entry.websiteURL = parsedIfPresent(server.websiteUrl);
    for (const auto& header : remote.headers.value_or(std::vector<RegistryHeaderRequirement> {})) {
        // Skips a header only on an explicit false; one that does not say is taken as required.
        if (header.isRequired == false)
            continue;
        entry.requiredHeaders.push_back(MCPHeaderRequirement {
            .name = header.name,
            .description = header.description.value_or(""),
            .isSecret = header.isSecret.value_or(false),
            .valueTemplate = header.value,
        });
    }
    return entry;
}

std::string strippingServerSuffixes(std::string_view text)
{
    static constexpr std::array<std::string_view, 9> suffixes { " mcp server", "-mcp-server", "_mcp_server", " mcp", "-mcp", "_mcp",
        " server", "-server", "_server" };
    // Each round removes one suffix and trims again, so mixed spellings go step by step:
    // "GitHub-mcp_server" loses "_server", then "-mcp", leaving "GitHub". A suffix includes its
    // separator, so a bare "mcp" remains.
    std::string current = trimmingHorizontalWhitespace(text);
    while (true) {
        // The lowered copy serves just for matching. The cut is made on the original by character
        // count, since lowercasing can change byte lengths; the suffixes are ASCII, so their size
        // is that count.
        const std::string lower = lowercased(current);
        std::optional<std::size_t> matched;
        for (const auto suffix : suffixes) {
            if (endsWith(lower, suffix)) {
                matched = suffix.size();
                break;
            }
        }
        if (!matched)
            return current;
        current = trimmingHorizontalWhitespace(droppingLastCharacters(current, *matched));
        // Text that was nothing but a suffix, such as "-mcp", ends up empty; displayName() then
        // turns to the registry name.
        if (current.empty())
            return {};
    }
}

// "io.github.acme/weather-mcp" becomes "Weather". "com.acme/mcp" first loses "/mcp", then has no
// slash left, so the part after the last dot gives "Acme".
std::string displayNameFromRegistryName(std::string_view registryName)
{
    std::string_view name = registryName;
    for (const std::string_view suffix : { "/mcp-server", "/mcp", "/server", ".mcp" }) {
        if (endsWith(name, suffix)) {
            name.remove_suffix(suffix.size());
            break;
        }
    }
    if (const auto slash = name.rfind('/'); slash != std::string_view::npos)
        name = name.substr(slash + 1);
    else if (const auto dot = name.rfind('.'); dot != std::string_view::npos)
        name = name.substr(dot + 1);

    const std::string stripped = strippingServerSuffixes(name);
    std::string result;
    std::size_t start = 0;
    while (start <= stripped.size()) {
        // Splits at "-" and "_", skips empty pieces and raises just the first character of a
        // piece: "my_cool--tool" gives "My Cool Tool".
        std::size_t end = stripped.find_first_of("-_", start);
        if (end == std::string::npos)
            end = stripped.size();
        const std::string_view piece = std::string_view(stripped).substr(start, end - start);
        if (!piece.empty()) {
            const auto characters = graphemeClusters(piece);
            if (!result.empty())
                result += ' ';
            result += uppercased(characters.front());
            result += piece.substr(characters.front().size());
        }
        start = end + 1;
    }
    return result;
}

std::string MCPRegistryEntry::displayName() const
{
    if (title && !title->empty()) {
        std::string_view kept = *title;
        // Separators are tried in this order, not by position: "A - B: C" is cut at ": " and keeps
        // "A - B".
        for (const std::string_view separator : { " \u2014 ", " \u2013 ", ": ", " - " }) {
            if (const auto at = kept.find(separator); at != std::string_view::npos) {
                kept = kept.substr(0, at);
                break;
            }
        }
        std::string stripped = strippingServerSuffixes(kept);
        if (!stripped.empty())
            return stripped;
    }
    return displayNameFromRegistryName(registryName);
}

std::string MCPRegistryEntry::slug() const
{
    const auto slash = registryName.rfind('/');
    if (slash == std::string::npos)
        return UserMCPServer::makeSlug(registryName);
    const std::string_view last = std::string_view(registryName).substr(slash + 1);
    // A last part that is empty or "mcp" says nothing about the server, so the name is then sought
    // in the part before the slash.
    if (!last.empty() && last != "mcp")
        return UserMCPServer::makeSlug(last);

    const std::string_view before = std::string_view(registryName).substr(0, slash);
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start <= before.size()) {
        std::size_t end = before.find('.', start);
        if (end == std::string_view::npos)
            end = before.size();
        if (end > start)
            pieces.push_back(before.substr(start, end - start));
        start = end + 1;
    }
    if (pieces.empty())
        return UserMCPServer::makeSlug(before);
    // Walks from the most specific label back: "com.acme.mcp/mcp" skips "mcp" and uses "acme".
    for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {
        if (*it != "mcp")
            return UserMCPServer::makeSlug(*it);
    }
    // Reached when every label is "mcp".
    return UserMCPServer::makeSlug(pieces.back());
}

QUrl MCPRegistryEntry::linkURL() const
{
    if (websiteURL)
        return *websiteURL;
    if (repositoryURL)
        return *repositoryURL;
    return url;
}

} // namespace vorlix

std::size_t std::hash<vorlix::MCPHeaderRequirement>::operator()(const vorlix::MCPHeaderRequirement& h) const
{
    return vorlix::hashFields(h.name, h.description, h.isSecret, h.valueTemplate);
}

std::size_t std::hash<vorlix::MCPRegistryEntry>::operator()(const vorlix::MCPRegistryEntry& e) const
{
    using namespace vorlix;
    // Seeded with the count and combined in list order. Together with the fields below this covers
    // what operator== compares, so equal entries hash alike.
    std::size_t headers = e.requiredHeaders.size();
    for (const auto& header : e.requiredHeaders)
        headers = hashCombine(headers, std::hash<MCPHeaderRequirement>()(header));
    return hashFields(
        e.registryName, e.title, e.description, hashTransport(e.transport), e.url, e.iconURL, e.repositoryURL, e.websiteURL, headers);
}
