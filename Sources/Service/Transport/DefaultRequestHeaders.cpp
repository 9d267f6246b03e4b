#include "Service/Transport/DefaultRequestHeaders.h"

namespace vorlix {

HTTPHeaderFields defaultRequestHeaders(const std::optional<std::string>& sessionToken, const BundleInfo& bundle)
{
    HTTPHeaderFields headers;
    if (sessionToken)
        headers["Authorization"] = "Bearer " + *sessionToken;
    if (bundle.shortVersion)
        headers["X-Vorlix-Version"] = *bundle.shortVersion;
    if (bundle.version)
        headers["X-Vorlix-Build"] = *bundle.version;
    return headers;
}

} // namespace vorlix
