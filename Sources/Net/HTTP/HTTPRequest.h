#pragma once

#include "Base/Core/Data.h"
#include "Net/Environment/VorlixClientEnvironment.h"

#include <QUrl>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace vorlix {

// Header name to value; names compared exactly while the map is built.
using HTTPHeaderFields = std::map<std::string, std::string>;

// One service request before it is sent.
struct HTTPRequest {
    VorlixClientEnvironment environment = VorlixClientEnvironment::production;
    // Below the environment's API base, without a leading "/"; a trailing "/" is kept.
    std::string path;
    std::string method;
    std::optional<Data> body;
    HTTPHeaderFields headerFields;
    // A request to another API than the service's (GitHub's REST API): sent to exactly this
    // address, and the environment and path are not used.
    std::optional<QUrl> url {};
};

// An HTTP answer of any status, with its whole body.
struct HTTPResponse {
    std::int64_t statusCode = 0;
    Data body;
};

} // namespace vorlix
