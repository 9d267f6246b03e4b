#pragma once

// The tests' name for the local service's scripted responses API, which they script themselves.
#include "LocalService/Model/ScriptedResponsesServer.h"
#include "Support/HttpTestServer.h"

namespace vorlix::test {

using FakeResponsesServer = ScriptedResponsesServer;

} // namespace vorlix::test
