#include "AI/Model/UserMCPServer.h"

#include "Base/Core/RecordHashing.h"
#include "Base/Text/Text.h"

namespace vorlix {

namespace {

bool isSlugCharacter(std::string_view character)
{
    if (character.size() != 1)
        return false;
    const char c = character[0];
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

std::size_t hashTransport(UserMCPServer::Transport transport)
{
    return std::hash<std::string_view>()(rawValue(transport));
}

} // namespace

std::string UserMCPServer::makeSlug(std::string_view name)
{
    const std::string lower = lowercased(name);
    std::string slug;
    for (const std::string_view character : graphemeClusters(lower)) {
        const bool keep = isSlugCharacter(character);
        // Underscores collapse as they are written, which is what repeated "__" → "_" gives.
        if (!keep || character == "_") {
            if (slug.empty() || slug.back() != '_')
                slug.push_back('_');
            continue;
        }
        slug += character;
    }
    const auto first = slug.find_first_not_of("_-");
    if (first == std::string::npos)
        return "server";
    const auto last = slug.find_last_not_of("_-");
    return slug.substr(first, last - first + 1);
}

std::optional<UserMCPServer::Transport> UserMCPServer::transportFromRawValue(std::string_view text)
{
    return fromRawValue<Transport>(text);
}

} // namespace vorlix

std::size_t std::hash<vorlix::UserMCPServer>::operator()(const vorlix::UserMCPServer& s) const
{
    using namespace vorlix;
    return hashFields(
        s.slug, s.displayName, hashTransport(s.transport), s.url, s.registryName, s.iconURL, s.websiteURL, s.repositoryURL, s.addedAt);
}

std::size_t std::hash<vorlix::ResolvedUserMCPServer>::operator()(const vorlix::ResolvedUserMCPServer& s) const
{
    using namespace vorlix;
    std::size_t headers = s.headers.size();
    for (const auto& [name, value] : s.headers)
        headers = hashCombine(hashCombine(headers, std::hash<std::string>()(name)), std::hash<std::string>()(value));
    return hashFields(s.slug, hashTransport(s.transport), s.url, headers);
}
