#pragma once

#include <QUrl>

#include <string_view>

namespace vorlix {

struct AppServerEnvironment;

namespace github_web_host {

// The GitHub web origin, GitHub's own, when the environment names no other.
inline constexpr std::string_view defaultOrigin = "https://github.com";

// The root of GitHub's web host, ending in "/" (the environment's, else GitHub's own): clone
// URLs are it, the slug and ".git", and an installation token's header goes to its origin only.
QUrl baseURL(const AppServerEnvironment& environment);
// "owner/name", each part of letters, digits, "_", "." and "-", neither "." nor "..".
bool isValidRepositorySlug(std::string_view slug);

} // namespace github_web_host

} // namespace vorlix
