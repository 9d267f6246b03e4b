// The pass-through's path as the provider will read it, or none when it would leave the
// provider's address.
#include "LocalService/Model/ModelForwarder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using vorlix::ModelForwarder;

// Compares the whole optional that pathBelowProvider returns, so one table pins both the exact
// rewritten path and the refusal, which is nullopt.
TEST(ModelForwarderPath, ResolvesDotsAndRefusesAPathThatClimbsOutOfTheProvidersAddress)
{
    struct Case {
        const char* path;
        std::optional<std::string> sent;
    };
    // Depth decides the result: in "/v1/.." the dots cancel "v1" and leave "/", while "/.." has
    // nothing left to cancel and is refused. Escaped dots count as dots, climbing through escaped
    // slashes or backslashes is refused too, and so is a path without a leading slash.
    for (const Case& c : std::vector<Case> {
             { "/v1/messages", "/v1/messages" },
             { "/v1/messages/count_tokens", "/v1/messages/count_tokens" },
             { "/v1/./messages", "/v1/messages" },
             { "/v1/beta/../messages", "/v1/messages" },
             { "/v1/%2E/messages", "/v1/messages" },
             { "/v1/", "/v1/" },
             { "/v1/..", "/" },
             { "/../../admin", std::nullopt },
             { "/..", std::nullopt },
             { "/v1/../../admin", std::nullopt },
             { "/v1/%2e%2e/%2E%2e/admin", std::nullopt },
             { "/v1/..%2f..%2fadmin", std::nullopt },
             { "/v1/..%5C..%5Cadmin", std::nullopt },
             { "/v1/..\\..\\admin", std::nullopt },
             { "v1/messages", std::nullopt },
         }) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ModelForwarder::pathBelowProvider(c.path), c.sent);
    }
}
