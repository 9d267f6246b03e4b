#pragma once

// The tests' name for the loopback HTTP server they script their fakes on.
#include "Net/HTTPServer/LoopbackHTTPServer.h"
#include "Support/HttpMessages.h"

namespace vorlix::test {

using HttpTestServer = LoopbackHTTPServer;

} // namespace vorlix::test
