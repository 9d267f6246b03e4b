#pragma once

#include <string>
#include <vector>

namespace vorlix {

// What a git command needs to reach the service's repositories: the session's credentials.
class ServiceGitCredentials {
public:
    virtual ~ServiceGitCredentials() = default;

    // "Authorization: Basic …" with the session token as it is at this call.
    virtual std::vector<std::string> serviceGitAuthHeaders() const = 0;
};

} // namespace vorlix
