/*
 * Checks how the version text is put together from the bundle's values, including when no build
 * number is declared.
 */
#include "AI/Agent/AgentAuth.h"

#include "Foundation/Platforms/BundleInfo.h"

#include <gtest/gtest.h>

using namespace vorlix;

TEST(AppVersion, UnknownStandsInForWhatTheProgramDoesNotDeclare)
{
    {
        const BundleInfo::Override bundle(BundleInfo { "app.vorlix.vorlix", "1.4.2", "42" });
        EXPECT_EQ(AppVersion::displayText(), "1.4.2 (42)");
    }
    // The block above has already ended the first override here.
    const BundleInfo::Override bundle(BundleInfo { "app.vorlix.vorlix", "1.4.2", std::nullopt });
    EXPECT_EQ(AppVersion::shortVersion(), "1.4.2");
    EXPECT_EQ(AppVersion::buildNumber(), "Unknown");
    EXPECT_EQ(AppVersion::displayText(), "1.4.2 (Unknown)");
}
