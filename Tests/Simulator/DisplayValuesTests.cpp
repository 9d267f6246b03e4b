/*
 * Checks the JSON form, the platform numbers and the picker names of the small values that
 * describe a simulator's display and a preview slot. Two helpers pass a value through the JSON
 * coder, one in each direction, so expected texts are whole JSON documents and a string carries
 * its quotes. Text outside a type's range must raise DecodingError instead of falling back to some
 * default. The tests share no state and can run in any order.
 */
#include "Simulator/Display/Appearance.h"
#include "Simulator/Display/ContentSizeCategory.h"
#include "Simulator/Display/DeviceOrientation.h"
#include "Simulator/Display/RotationDirection.h"
#include "Simulator/Preview/PreviewSlotID.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace vorlix {
namespace {

template<class T>
T decoded(std::string_view text)
{
    return JSONDecoder().decode<T>(text);
}

template<class T>
std::string encoded(const T& value)
{
    return JSONEncoder().encode(value);
}

TEST(DeviceOrientation, RawValuesNumbersAnglesAndTurns)
{
    struct Case {
        DeviceOrientation orientation;
        const char* json;
        std::int64_t platformNumber;
        double degrees;
        DeviceOrientation right, left;
    };
    using O = DeviceOrientation;
    // The JSON number and the platform number are separate scales: landscapeLeft is 1 in JSON but
    // 3 for the platform, and only portraitUpsideDown has 2 in both. The turns undo each other, so
    // portrait turned right gives landscapeRight, which turned left gives portrait again.
    const Case cases[] = {
        { O::portrait, "0", 1, 0, O::landscapeRight, O::landscapeLeft },
        { O::landscapeLeft, "1", 3, -90, O::portrait, O::portraitUpsideDown },
        { O::portraitUpsideDown, "2", 2, 180, O::landscapeLeft, O::landscapeRight },
        { O::landscapeRight, "3", 4, 90, O::portraitUpsideDown, O::portrait },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(encoded(c.orientation), c.json);
        EXPECT_EQ(decoded<DeviceOrientation>(c.json), c.orientation);
        EXPECT_EQ(deviceOrientationValue(c.orientation), c.platformNumber) << c.json;
        EXPECT_EQ(rotationDegrees(c.orientation), c.degrees) << c.json;
        EXPECT_EQ(rotated(c.orientation, RotationDirection::right), c.right) << c.json;
        EXPECT_EQ(rotated(c.orientation, RotationDirection::left), c.left) << c.json;
    }
    // 4 is one past the last raw value. The others check that neither a fraction, a quoted number
    // nor null is converted to an orientation.
    for (const char* bad : { "4", "-1", "1.0", "\"1\"", "null" })
        EXPECT_THROW(decoded<DeviceOrientation>(bad), DecodingError) << bad;
    EXPECT_FALSE(deviceOrientationFromRawValue(4));
}

TEST(ContentSizeCategory, CodedAsOneToTwelveWithPickerNames)
{
    const auto all = allContentSizeCategories();
    EXPECT_EQ(all.front(), ContentSizeCategory::extraSmall);
    EXPECT_EQ(all.back(), ContentSizeCategory::accessibilityExtraExtraExtraLarge);
    EXPECT_EQ(encoded(ContentSizeCategory::extraSmall), "1");
    EXPECT_EQ(encoded(ContentSizeCategory::accessibilityExtraExtraExtraLarge), "12");
    EXPECT_EQ(displayName(ContentSizeCategory::extraSmall), "X Small");
    EXPECT_EQ(displayName(ContentSizeCategory::extraExtraExtraLarge), "XXX Large");
    EXPECT_EQ(displayName(ContentSizeCategory::accessibilityMedium), "AX 1");
    EXPECT_EQ(displayName(ContentSizeCategory::accessibilityExtraExtraExtraLarge), "AX 5");
    // The cast relies on the enumerators having the coded numbers 1 to 12 as their own values.
    for (std::int64_t raw = 1; raw <= 12; ++raw)
        EXPECT_EQ(decoded<ContentSizeCategory>(std::to_string(raw)), static_cast<ContentSizeCategory>(raw));
    for (const char* bad : { "0", "13", "\"large\"" })
        EXPECT_THROW(decoded<ContentSizeCategory>(bad), DecodingError) << bad;
}

TEST(Appearance, TextsAndInterfaceStyles)
{
    EXPECT_EQ(encoded(Appearance::dark), R"("dark")");
    EXPECT_EQ(decoded<Appearance>(R"("light")"), Appearance::light);
    EXPECT_THROW(decoded<Appearance>(R"("Dark")"), DecodingError);
    // 0 also reads as light, yet light is written as 1, so a style of 0 does not survive a round
    // trip.
    EXPECT_EQ(appearanceFromInterfaceStyle(0), Appearance::light);
    EXPECT_EQ(appearanceFromInterfaceStyle(1), Appearance::light);
    EXPECT_EQ(appearanceFromInterfaceStyle(2), Appearance::dark);
    EXPECT_EQ(interfaceStyle(Appearance::light), 1);
    EXPECT_EQ(interfaceStyle(Appearance::dark), 2);
}

TEST(RotationDirection, BareStringsMatchedExactly)
{
    EXPECT_EQ(encoded(RotationDirection::left), R"("left")");
    EXPECT_EQ(decoded<RotationDirection>(R"("right")"), RotationDirection::right);
    EXPECT_FALSE(fromRawValue<RotationDirection>("Left"));
}

TEST(PreviewSlotID, AnyTextAsABareString)
{
    for (const char* text : { R"("embedded:app.x|iPhone")", R"("")", R"("3f2c0a4e-1b2d-4c5e-8f90-1a2b3c4d5e6f")" })
        EXPECT_EQ(encoded(decoded<PreviewSlotID>(text)), text);
    EXPECT_THROW(decoded<PreviewSlotID>(R"({"rawValue":"x"})"), DecodingError);
    // "a" is given twice and collapses to one entry, while "A" stays apart because case counts,
    // which leaves 2.
    std::unordered_set<PreviewSlotID> ids { PreviewSlotID("a"), PreviewSlotID("A"), PreviewSlotID("a") };
    EXPECT_EQ(ids.size(), 2u);
}

} // namespace
} // namespace vorlix
