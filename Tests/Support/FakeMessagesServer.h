#pragma once

// The tests' name for the local service's scripted messages API, which they script themselves.
#include "LocalService/Model/ScriptedMessagesServer.h"
#include "Support/HttpTestServer.h"

namespace vorlix::test {

using FakeMessagesServer = ScriptedMessagesServer;

} // namespace vorlix::test
