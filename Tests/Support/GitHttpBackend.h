#pragma once

// The tests' name for the local service's git smart-HTTP host.
#include "LocalService/Git/GitHTTPBackend.h"
#include "Support/HttpMessages.h"

namespace vorlix::test {

using GitHttpBackend = GitHTTPBackend;

} // namespace vorlix::test
