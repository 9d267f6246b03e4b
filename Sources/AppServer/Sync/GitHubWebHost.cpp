/*
 * Supplies the web root that clone URLs are built on and checks the "owner/name" text that is
 * appended to it.
 */
#include "AppServer/Sync/GitHubWebHost.h"

#include "AppServer/Agents/AppServerEnvironment.h"

namespace vorlix::github_web_host {

QUrl baseURL(const AppServerEnvironment& environment)
{
    if (const auto& configured = environment.gitHubWebBaseURL; !configured.isEmpty())
        return configured;
    // The default origin has no trailing slash, and callers append the slug directly, so one is
    // added here.
    return QUrl(QString::fromUtf8(defaultOrigin.data(), static_cast<qsizetype>(defaultOrigin.size())) + "/");
}

bool isValidRepositorySlug(std::string_view slug)
{
    const auto slash = slug.find('/');
    if (slash == std::string_view::npos || slug.find("..") != std::string_view::npos)
        return false;
    const auto valid = [](std::string_view part) {
        if (part.empty() || part == "." || part == "..")
            return false;
        for (char c : part) {
            const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-';
            if (!allowed)
                return false;
        }
        return true;
    };
    // Splitting at the first slash leaves any later one in the second part, where it is refused:
    // "a/b/c" gives "a" and "b/c".
    return valid(slug.substr(0, slash)) && valid(slug.substr(slash + 1));
}

} // namespace vorlix::github_web_host
