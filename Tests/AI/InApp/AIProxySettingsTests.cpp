/*
 * Checks how one of two proxy URL and key pairs is chosen: select compares an identifier with one
 * exact string, and fromEnvironment makes the same choice between pairs held in environment
 * variables. Those variables belong to the whole process, so the second test sets them before its
 * calls and removes them at the end.
 */
#include "AI/InApp/AIProxySettings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

using namespace vorlix;

TEST(AIProxySettings, TheProductsOwnIdentifierSelectsTheSecondPair)
{
    const AIProxySettings first { QUrl("https://proxy.example/aaaaaaaa/bbbbbbbb"), "v1|0123abcd|first" };
    const AIProxySettings second { QUrl("https://proxy.example/cccccccc/dddddddd"), "v1|4567ef01|second" };
    struct Case {
        std::optional<std::string> identifier;
        const AIProxySettings* expected;
    };
    // The whole string and its case must match: a longer identifier with the same beginning, an
    // upper-case one and none at all fall back to the first pair.
    const std::vector<Case> cases {
        { "app.vorlix.vorlix", &second },
        { "app.vorlix.vorlix.dev", &first },
        { "APP.VORLIX.VORLIX", &first },
        { std::nullopt, &first },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.identifier.value_or("(none)"));
        EXPECT_EQ(AIProxySettings::select(c.identifier, first, second), *c.expected);
    }
}

TEST(AIProxySettings, TheDeploymentSuppliesBothPairsThroughTheEnvironment)
{
    setenv("VORLIX_AI_PROXY_URL", "https://proxy.example/11111111/22222222", 1);
    setenv("VORLIX_AI_PROXY_KEY", "first-key", 1);
    setenv("VORLIX_APP_AI_PROXY_URL", "https://proxy.example/33333333/44444444", 1);
    // Removed explicitly, so that a value inherited from the shell cannot reach the empty-key
    // check below.
    unsetenv("VORLIX_APP_AI_PROXY_KEY");
    const auto first = AIProxySettings::fromEnvironment(std::nullopt);
    EXPECT_EQ(first.serviceURL, QUrl("https://proxy.example/11111111/22222222"));
    EXPECT_EQ(first.partialKey, "first-key");
    const auto second = AIProxySettings::fromEnvironment("app.vorlix.vorlix");
    EXPECT_EQ(second.serviceURL, QUrl("https://proxy.example/33333333/44444444"));
    EXPECT_EQ(second.partialKey, "") << "an unset key stays empty, and requests then fail as not configured";
    for (const char* name : { "VORLIX_AI_PROXY_URL", "VORLIX_AI_PROXY_KEY", "VORLIX_APP_AI_PROXY_URL" })
        unsetenv(name);
}
