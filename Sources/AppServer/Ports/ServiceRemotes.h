#pragma once

#include <string>
#include <string_view>

namespace vorlix {

// Where the service keeps the git repositories of the projects it hosts.
class ServiceRemotes {
public:
    virtual ~ServiceRemotes() = default;

    // The service repository of `path` (a project identifier).
    virtual std::string serviceGitRemoteURL(std::string_view path) const = 0;
};

} // namespace vorlix
