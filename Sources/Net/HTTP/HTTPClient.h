#pragma once

#include "Net/HTTP/HTTPRequest.h"

#include "Base/Async/Task.h"

#include <stop_token>

namespace vorlix {

// Sends one request and hands back the status and the body, never judging either: every HTTP
// status is a result. It fails only when no answer arrives (TransportError), or with
// CancelledError when the stop token fires first.
class HTTPClient {
public:
    virtual ~HTTPClient() = default;
    virtual Task<HTTPResponse> send(HTTPRequest request, std::stop_token stop = {}) = 0;
};

} // namespace vorlix
