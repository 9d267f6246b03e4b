#pragma once

// The tests' names for the loopback HTTP server's messages, which the local service answers
// with too.
#include "Net/HTTPServer/HTTPServerMessages.h"

namespace vorlix::test {

using HttpHeaders = HTTPServerHeaders;
using HttpRequest = HTTPServerRequest;
using HttpResponse = HTTPServerResponse;
using HttpResponseWriter = HTTPResponseWriter;
using SseEvent = SSEEvent;

} // namespace vorlix::test
