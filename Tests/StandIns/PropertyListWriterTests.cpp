/*
 * Writes a value as an XML property list and reads it back, expecting strings, numbers, booleans,
 * lists and nesting to survive.
 */
#include "Foundation/PropertyList/PropertyList.h"
#include "StandIns/XcodeTools/PropertyListWriter.h"

#include <gtest/gtest.h>

namespace vorlix {
namespace {

TEST(PropertyListWriter, ReadsBackThroughTheFoundationReader)
{
    const JSON value = {
        { "CFBundleIdentifier", "com.apple.dt.Xcode" },
        { "Escaped", "a < b && c > d" },
        { "Count", 3 },
        { "Ratio", 0.5 },
        { "Enabled", true },
        { "List", { "one", false } },
        { "Nested", { { "key", "value" } } },
    };
    // The markup characters in Escaped must be escaped here and restored by the reader.
    const std::string text = propertyListXML(value);
    EXPECT_EQ(propertyListToJSON(Data(text.begin(), text.end())), value);
}

} // namespace
} // namespace vorlix
