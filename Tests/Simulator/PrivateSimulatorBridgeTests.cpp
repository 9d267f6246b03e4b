/*
 * Checks that raw text becomes a key only when it matches exactly, so other case, surrounding
 * spaces or empty text give nullopt.
 */
#include "Simulator/PrivateSimulatorBridge/DefaultKey.h"

#include <gtest/gtest.h>

namespace vorlix {
namespace {

TEST(DefaultKeyTest, IsMadeOnlyFromItsExactText)
{
    EXPECT_EQ(fromRawValue<DefaultKey>("key"), DefaultKey::key);
    EXPECT_EQ(rawValue(DefaultKey::key), "key");
    for (std::string_view text : { "Key", " key", "key ", "" })
        EXPECT_EQ(fromRawValue<DefaultKey>(text), std::nullopt) << text;
}

} // namespace
} // namespace vorlix
