/*
 * Covers the set of platforms a project targets and what depends on it: the choices offered for a
 * new project, the system additions allowed on those platforms and the sentences that ask for
 * them. It also checks how the machine's memory is classed. Platform sets come either from lenient
 * JSON or from constructors, and the additions are then derived from or cut down to such a set.
 * Most checks are tables of input and expected result.
 */
#include "Base/JSON/JSONCoding.h"
#include "Foundation/Platforms/NewProjectPlatformChoice.h"
#include "Foundation/Platforms/ProcessInfo.h"
#include "Foundation/Platforms/SupportedPlatforms.h"
#include "Foundation/Platforms/SystemAdditions.h"

#include <gtest/gtest.h>

namespace vorlix {
namespace {

SupportedPlatforms decodePlatforms(std::string_view json)
{
    return JSONDecoder().decode<SupportedPlatforms>(json);
}

TEST(SupportedPlatforms, ReadsEveryKeyLenientlyAndWritesAllFour)
{
    struct Case {
        std::string_view json;
        SupportedPlatforms expected;
    };
    // An absent or null key takes its default, which is true for iPhone and false for the rest.
    // When both spellings are present, iPhone wins over iOS and iPad over iPadOS, whichever value
    // they carry. Unknown keys such as visionOS are skipped without looking at their type.
    const Case cases[] = {
        { "{}", { true, false, false, false } },
        { R"({"iOS": false})", { false, false, false, false } },
        { R"({"iOS": true, "iPhone": false})", { false, false, false, false } },
        { R"({"iOS": false, "iPhone": true})", { true, false, false, false } },
        { R"({"iPadOS": true})", { true, true, false, false } },
        { R"({"iPadOS": true, "iPad": false})", { true, false, false, false } },
        { R"({"iPad": null, "iPhone": null})", { true, false, false, false } },
        { R"({"macOS": true, "watchOS": true, "visionOS": "ignored"})", { true, false, true, true } },
        { R"({"iPhone": false, "iPad": true, "macOS": false, "watchOS": false})", { false, true, false, false } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(decodePlatforms(c.json), c.expected) << c.json;

    // Writing uses the four current keys only, so iOS and iPadOS are accepted on input but do not
    // come back.
    EXPECT_EQ(JSONEncoder().encode(decodePlatforms("{}")), R"({"iPhone":true,"iPad":false,"macOS":false,"watchOS":false})");
    const SupportedPlatforms all { true, true, true, true };
    EXPECT_EQ(JSONDecoder().decode<SupportedPlatforms>(JSONEncoder().encode(all)), all);
}

TEST(SupportedPlatforms, RefusesValuesOfAnotherType)
{
    // Lenient reading covers missing and null keys, not wrong types: a number does not pass for a
    // boolean, and the top level has to be an object.
    for (std::string_view json : { R"({"iOS": 1})", R"({"macOS": "yes"})", R"([])", "null", R"({"iPhone": true, "watchOS": [true]})" })
        EXPECT_THROW(decodePlatforms(json), DecodingError) << json;

    // The first wrong value in reading order is the one reported.
    try {
        // watchOS comes first in the text, yet the error names iOS: the order is that of the
        // decoder and not of the JSON.
        decodePlatforms(R"({"watchOS": 1, "iOS": "x"})");
        FAIL();
    } catch (const DecodingError& error) {
        EXPECT_NE(error.description().find("iOS"), std::string::npos) << error.description();
    }
}

TEST(SupportedPlatforms, AnswersQuestionsAboutTheSet)
{
    // A default-constructed set is empty, whereas decoding {} gives a set with iPhone in it.
    const SupportedPlatforms none;
    const SupportedPlatforms mac(false, true, false);
    const SupportedPlatforms watch(false, false, true);
    // Four flags stand for iPhone, iPad, macOS and watchOS. The three-flag constructor above ends
    // in the same two but has a single flag before them.
    const SupportedPlatforms padAndMac { false, true, true, false };
    const SupportedPlatforms all { true, true, true, true };

    EXPECT_TRUE(none.isEmpty());
    EXPECT_FALSE(none.hasAnyPlatform());
    // Only an empty set gains iPhone; a set with any platform comes back unchanged.
    EXPECT_EQ(none.orIPhoneWhenEmpty(), SupportedPlatforms(true, false, false, false));
    EXPECT_EQ(mac.orIPhoneWhenEmpty(), mac);
    EXPECT_FALSE(mac.includesSimulatorPlatform());
    EXPECT_TRUE(watch.includesSimulatorPlatform());
    EXPECT_FALSE(watch.includesIPhoneOrIPad());
    EXPECT_TRUE(padAndMac.includesIPhoneOrIPad());

    EXPECT_EQ(all.platforms(),
        (std::vector { SupportedPlatform::iPhone, SupportedPlatform::iPad, SupportedPlatform::macOS, SupportedPlatform::watchOS }));
    EXPECT_EQ(padAndMac.platforms(), (std::vector { SupportedPlatform::iPad, SupportedPlatform::macOS }));
    // Each platform has its own bit. macOS is 8 and watchOS 4, so the Mac and iPad sum of 10
    // leaves 2 for iPad, and the full 15 leaves 1 for iPhone.
    EXPECT_EQ(all.platformMask(), 15);
    EXPECT_EQ(watch.platformMask(), 4);
    EXPECT_EQ(mac.platformMask(), 8);
    EXPECT_EQ(padAndMac.platformMask(), 10);

    // The project choice and the platform enum address the same flags, so what is set through one
    // can be read or cleared through the other.
    SupportedPlatforms edited;
    edited.setIncluded(NewProjectPlatformChoice::mac, true);
    edited.setIncluded(SupportedPlatform::watchOS, true);
    EXPECT_EQ(edited, SupportedPlatforms(false, false, true, true));
    EXPECT_TRUE(edited.includes(NewProjectPlatformChoice::watch));
    EXPECT_FALSE(edited.includes(SupportedPlatform::iPad));
    edited.setIncluded(NewProjectPlatformChoice::watch, false);
    EXPECT_EQ(edited, mac);
}

TEST(SupportedPlatforms, PlatformAndChoiceTextsAreFixed)
{
    EXPECT_EQ(JSONEncoder().encode(SupportedPlatform::watchOS), "\"watchOS\"");
    EXPECT_EQ(JSONDecoder().decode<SupportedPlatform>("\"iPad\""), SupportedPlatform::iPad);
    EXPECT_THROW(JSONDecoder().decode<SupportedPlatform>("\"ipad\""), DecodingError);

    struct Case {
        NewProjectPlatformChoice choice;
        std::string_view raw, display, symbol;
        SupportedPlatform platform;
    };
    const Case cases[] = {
        { NewProjectPlatformChoice::iPhone, "iPhone", "iPhone", "iphone", SupportedPlatform::iPhone },
        { NewProjectPlatformChoice::iPad, "iPad", "iPad", "ipad.gen2.landscape", SupportedPlatform::iPad },
        { NewProjectPlatformChoice::mac, "mac", "Mac", "laptopcomputer", SupportedPlatform::macOS },
        { NewProjectPlatformChoice::watch, "watch", "Apple Watch", "applewatch", SupportedPlatform::watchOS },
    };
    // Has to stop the test on a mismatch, because the loop indexes both lists with one counter.
    ASSERT_EQ(allNewProjectPlatformChoices.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(allNewProjectPlatformChoices[i], c.choice);
        // The raw text of a choice is its own and not that of the platform: the Mac is "mac" here
        // and "macOS" there.
        EXPECT_EQ(rawValue(c.choice), c.raw);
        EXPECT_EQ(displayName(c.choice), c.display);
        EXPECT_EQ(symbolName(c.choice), c.symbol);
        EXPECT_EQ(supportedPlatform(c.choice), c.platform);
    }
}

TEST(SystemAdditions, AsksTheAgentInFixedSentences)
{
    // This sentence and the shortcuts one begin with a space, so they can be appended to a prompt
    // or to each other without a separator.
    const std::string widgetKit = " The user also asked for the project to include the following, all defined using WidgetKit: ";
    const std::string setUp = ". Set up the necessary targets and starter code as part of building the app.";
    const std::string shortcuts = " The user also asked that App Shortcuts be added for the app's most important actions, so they can "
                                  "appear in Spotlight, Siri, and Shortcuts.";
    struct Case {
        SystemAdditions additions;
        std::string expected;
    };
    // The sentence names Widget, Control, Live Activity in that order, although the fields run
    // widgets, liveActivities, controls, shortcuts. Two items are joined by "and", three also take
    // commas. Shortcuts stay out of the list and get their own sentence at the end.
    const Case cases[] = {
        { {}, "" },
        { { .shortcuts = true }, shortcuts },
        { { .widgets = true }, widgetKit + "a Widget" + setUp },
        { { .liveActivities = true, .controls = true }, widgetKit + "a Control and a Live Activity" + setUp },
        { { true, true, true, false }, widgetKit + "a Widget, a Control, and a Live Activity" + setUp },
        { { true, true, true, true }, widgetKit + "a Widget, a Control, and a Live Activity" + setUp + shortcuts },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.additions.promptText(), c.expected);
}

TEST(SystemAdditions, FollowThePlatformsAndTheirJSONForm)
{
    const SystemAdditions all { true, true, true, true };
    const SystemAdditions widgetsAndShortcuts { .widgets = true, .shortcuts = true };
    // This set is watchOS alone. It allows widgets and shortcuts, as macOS does below, while
    // iPhone or iPad allows all four additions and an empty set none.
    EXPECT_EQ(SystemAdditions::available(SupportedPlatforms(false, false, true)), widgetsAndShortcuts);
    EXPECT_EQ(SystemAdditions::available(SupportedPlatforms { false, true, false, false }), all);
    EXPECT_EQ(SystemAdditions::available(SupportedPlatforms()), SystemAdditions());
    EXPECT_EQ(all.restricted(SupportedPlatforms(false, true, false)), widgetsAndShortcuts);
    EXPECT_EQ(all.restricted(SupportedPlatforms()), SystemAdditions());
    EXPECT_EQ(all.restricted(SupportedPlatforms(true, false, false)), all);

    EXPECT_FALSE(SystemAdditions().hasAny());
    EXPECT_TRUE(SystemAdditions { .controls = true }.hasAny());
    // A control counts as an addition but not for this narrower question.
    EXPECT_FALSE(SystemAdditions { .controls = true }.hasWidgetLiveActivityOrShortcut());
    EXPECT_TRUE(SystemAdditions { .liveActivities = true }.hasWidgetLiveActivityOrShortcut());

    EXPECT_EQ(JSONEncoder().encode(SystemAdditions { .controls = true }),
        R"({"widgets":false,"liveActivities":false,"controls":true,"shortcuts":false})");
    EXPECT_EQ(JSONDecoder().decode<SystemAdditions>(R"({"widgets": true, "controls": null})"), SystemAdditions { .widgets = true });
    EXPECT_THROW(JSONDecoder().decode<SystemAdditions>(R"({"widgets": "yes"})"), DecodingError);
}

TEST(ProcessInfo, ClassifiesMemoryAndHonoursTheOverride)
{
    using Category = ProcessInfo::PhysicalMemoryCategory;
    constexpr std::uint64_t GiB = 1ull << 30;
    struct Case {
        std::uint64_t bytes;
        Category expected;
    };
    // The limits are 8.5 GiB (9126805504 bytes) and 31.5 GiB (33822867456 bytes). Each limit
    // belongs to the higher class, so the byte before it is tested as well.
    const Case cases[] = {
        { 8 * GiB, Category::low },
        { 9126805503, Category::low },
        { 9126805504, Category::standard },
        { 16 * GiB, Category::standard },
        { 33822867455, Category::standard },
        { 33822867456, Category::high },
        { 32 * GiB, Category::high },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProcessInfo::physicalMemoryCategory(c.bytes), c.expected) << c.bytes;
    EXPECT_LT(Category::low, Category::standard);
    EXPECT_LT(Category::standard, Category::high);

    // With no override active, the call without an argument must agree with classing the machine's
    // real memory, whatever that is.
    EXPECT_EQ(ProcessInfo::physicalMemoryCategory(), ProcessInfo::physicalMemoryCategory(ProcessInfo::physicalMemory()));
    {
        // An override lasts as long as its object. Overrides nest: when the inner one is
        // destroyed, the outer value applies again, and after the outer one nothing is left that
        // could affect later tests.
        ProcessInfo::PhysicalMemoryCategoryOverride high(Category::high);
        EXPECT_EQ(ProcessInfo::physicalMemoryCategory(), Category::high);
        {
            ProcessInfo::PhysicalMemoryCategoryOverride low(Category::low);
            EXPECT_EQ(ProcessInfo::physicalMemoryCategory(), Category::low);
        }
        EXPECT_EQ(ProcessInfo::physicalMemoryCategory(), Category::high);
    }
    EXPECT_FALSE(ProcessInfo::PhysicalMemoryCategoryOverride::current());
}

} // namespace
} // namespace vorlix
