/*
 * Checks which default headers follow from a token and a bundle's declared versions, and which
 * class a status number falls into. Both table tests compare whole results, so an extra header
 * fails just like a missing one. The bundle info is process-wide state, which is why the test that
 * replaces it puts the old value back.
 */
#include "Client/Transport/DefaultRequestHeaders.h"
#include "Client/Transport/HTTPStatusClass.h"

#include <gtest/gtest.h>

using vorlix::BundleInfo;
using vorlix::HTTPHeaderFields;
using vorlix::HTTPStatusClass;

TEST(DefaultRequestHeaders, CarryTheTokenAndTheDeclaredVersions)
{
    const BundleInfo full { "app.vorlix.vorlix", "1.4.2", "812" };
    const BundleInfo noBuild { "app.vorlix.vorlix", "1.4.2", std::nullopt };
    struct Case {
        std::optional<std::string> token;
        BundleInfo bundle;
        HTTPHeaderFields expected;
    };
    // Only nullopt drops Authorization: an empty token still gives "Bearer " with nothing after
    // it. Tokens are not trimmed, so " spaced " leaves two spaces after Bearer.
    const Case cases[] = {
        { "t0k", full, { { "Authorization", "Bearer t0k" }, { "X-Vorlix-Version", "1.4.2" }, { "X-Vorlix-Build", "812" } } },
        { std::nullopt, full, { { "X-Vorlix-Version", "1.4.2" }, { "X-Vorlix-Build", "812" } } },
        { "", noBuild, { { "Authorization", "Bearer " }, { "X-Vorlix-Version", "1.4.2" } } },
        { " spaced ", BundleInfo {}, { { "Authorization", "Bearer  spaced " } } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(vorlix::defaultRequestHeaders(c.token, c.bundle), c.expected);
}

TEST(DefaultRequestHeaders, ReadTheApplicationsDeclaredInfo)
{
    const auto saved = BundleInfo::main();
    BundleInfo::setMain({ "app.vorlix.vorlix", "2.0", "9" });
    EXPECT_EQ(vorlix::defaultRequestHeaders(std::nullopt),
              (HTTPHeaderFields { { "X-Vorlix-Version", "2.0" }, { "X-Vorlix-Build", "9" } }));
    // EXPECT_EQ carries on after a mismatch, so this restore still runs and later tests see the
    // earlier info.
    BundleInfo::setMain(saved);
}

TEST(HTTPStatusClass, ClassifiesByRange)
{
    // Both edges of each hundred are listed, so an off-by-one shows: 99 is nonStandard and 100
    // informational, 599 serverError and 600 nonStandard.
    const std::pair<std::int64_t, HTTPStatusClass> cases[] = {
        { -1, HTTPStatusClass::nonStandard }, { 0, HTTPStatusClass::nonStandard }, { 99, HTTPStatusClass::nonStandard },
        { 100, HTTPStatusClass::informational }, { 199, HTTPStatusClass::informational }, { 200, HTTPStatusClass::success },
        { 299, HTTPStatusClass::success }, { 300, HTTPStatusClass::redirection }, { 399, HTTPStatusClass::redirection },
        { 400, HTTPStatusClass::clientError }, { 499, HTTPStatusClass::clientError }, { 500, HTTPStatusClass::serverError },
        { 599, HTTPStatusClass::serverError }, { 600, HTTPStatusClass::nonStandard }, { 999, HTTPStatusClass::nonStandard },
    };
    for (const auto& [status, expected] : cases)
        EXPECT_EQ(vorlix::httpStatusClass(status), expected) << status;
}
