#pragma once

#include <string>
#include <vector>

namespace vorlix {

// The credentials git presents to the service's repositories.
class ServiceGitCredentials {
public:
    virtual ~ServiceGitCredentials() = default;

    // "Authorization: Basic …" with the session token as it is at this call.
    virtual std::vector<std::string> serviceGitAuthHeaders() const = 0;
};

} // namespace vorlix
