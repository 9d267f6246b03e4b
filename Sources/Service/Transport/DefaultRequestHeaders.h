#pragma once

#include "Foundation/Platforms/BundleInfo.h"
#include "Net/HTTP/HTTPRequest.h"

#include <optional>
#include <string>

namespace vorlix {

// The headers of every service request and live-stream connection: "Authorization" with
// "Bearer " and the token when there is one (taken exactly, nothing trimmed), and the
// application's "X-Vorlix-Version" and "X-Vorlix-Build" when it declared them.
HTTPHeaderFields defaultRequestHeaders(const std::optional<std::string>& sessionToken, const BundleInfo& bundle = BundleInfo::main());

} // namespace vorlix
