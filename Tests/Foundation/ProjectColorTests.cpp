/*
 * Checks that a colour setting is, to the outside, nothing but its raw text: reading, equality,
 * hashing and JSON all go by it. Inside, a value holds either a known name or a hash text, and the
 * two helpers look at that storage directly to tell which one a text led to.
 */
#include "Foundation/Settings/ProjectColor.h"

#include <gtest/gtest.h>

#include <unordered_set>

using namespace vorlix;

namespace {

// The storage check matters because comparing colours would not tell a named red from a hex value
// whose text is "red".
bool isNamed(const ProjectColor& color, ProjectColor::NamedColor expected)
{
    const auto* named = std::get_if<ProjectColor::Named>(&color.storage());
    return named && named->color == expected;
}

bool isHex(const ProjectColor& color, const std::string& expected)
{
    const auto* hex = std::get_if<ProjectColor::Hex>(&color.storage());
    return hex && hex->text == expected;
}

} // namespace

TEST(ProjectColor, ReadsNamesExactlyAndHashTextsWhole)
{
    struct Case {
        std::string text;
        std::optional<ProjectColor::NamedColor> named;
        bool hex;
    };
    // Names must match in case and without spaces, while a leading # is enough for a hex colour:
    // neither length nor digits are checked, so "#" and "#zz" are kept as written.
    const Case cases[] = {
        { "red", ProjectColor::NamedColor::red, false },
        { "accentColor", ProjectColor::NamedColor::accentColor, false },
        { "gray", ProjectColor::NamedColor::gray, false },
        { "Red", std::nullopt, false },
        { "accentcolor", std::nullopt, false },
        { "", std::nullopt, false },
        { " red", std::nullopt, false },
        { "#", std::nullopt, true },
        { "#zz", std::nullopt, true },
        { "#A1b2C3", std::nullopt, true },
        { "#red", std::nullopt, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto color = ProjectColor::fromRawValue(c.text);
        if (c.named) {
            ASSERT_TRUE(color);
            EXPECT_TRUE(isNamed(*color, *c.named));
        } else if (c.hex) {
            ASSERT_TRUE(color);
            EXPECT_TRUE(isHex(*color, c.text));
        } else {
            EXPECT_FALSE(color);
        }
        if (color) {
            EXPECT_EQ(color->rawValue(), c.text);
        }
    }
}

TEST(ProjectColor, ListsSixteenNamedColoursInSettingsOrder)
{
    const auto& all = ProjectColor::allNamed();
    std::vector<std::string> texts;
    for (const auto& color : all)
        texts.push_back(color.rawValue());
    EXPECT_EQ(texts,
        (std::vector<std::string> { "accentColor", "black", "white", "red", "orange", "yellow", "green", "mint", "teal", "cyan", "blue",
            "indigo", "purple", "pink", "brown", "gray" }));
    // Walks the whole name table, so a case added to it has to read back from its own text.
    for (const auto& entry : rawTexts(ProjectColor::NamedColor {}))
        EXPECT_EQ(fromRawValue<ProjectColor::NamedColor>(entry.text), entry.value);
}

TEST(ProjectColor, EqualityAndHashFollowTheRawText)
{
    // The hex factory takes text without a #, which gives two colours with different storage but
    // one raw text.
    auto hexRed = ProjectColor::hex("red");
    auto red = ProjectColor::named(ProjectColor::NamedColor::red);
    EXPECT_EQ(hexRed, red);
    EXPECT_EQ(std::hash<ProjectColor>()(hexRed), std::hash<ProjectColor>()(red));
    EXPECT_NE(ProjectColor::hex("#FFFFFF"), ProjectColor::hex("#ffffff"));

    // The first two entries count as one, so three insertions leave two elements.
    std::unordered_set<ProjectColor> set { hexRed, red, ProjectColor::hex("#123456") };
    EXPECT_EQ(set.size(), 2u);
}

TEST(ProjectColor, TravelsAsItsRawTextAndRefusesTextsThatAreNoColour)
{
    const std::pair<const char*, const char*> roundTrips[] = {
        { R"("accentColor")", R"("accentColor")" },
        { R"("#A1b2C3")", R"("#A1b2C3")" },
        { R"("#")", R"("#")" },
    };
    for (const auto& [text, written] : roundTrips) {
        SCOPED_TRACE(text);
        EXPECT_EQ(JSONEncoder().encode(JSONDecoder().decode<ProjectColor>(text)), written);
    }
    // Written as hex "red", read back as the named colour.
    EXPECT_TRUE(isNamed(JSONDecoder().decode<ProjectColor>(JSONEncoder().encode(ProjectColor::hex("red"))), ProjectColor::NamedColor::red));

    // Wrong case, empty text and a trailing space are each well-formed JSON strings, so the error
    // comes from the colour and not from the JSON syntax.
    for (const char* text : { R"("Red")", R"("")", R"("blue ")" }) {
        SCOPED_TRACE(text);
        try {
            JSONDecoder().decode<ProjectColor>(text);
            ADD_FAILURE() << "decoded";
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.errorCase(), DecodingError::Case::dataCorrupted);
            EXPECT_EQ(error.debugDescription(), "Data parsing failed");
        }
    }
    EXPECT_THROW(JSONDecoder().decode<ProjectColor>("3"), DecodingError);

    // The bare enum codes to the same text but has no hex form.
    EXPECT_EQ(JSONEncoder().encode(ProjectColor::NamedColor::accentColor), R"("accentColor")");
    EXPECT_THROW(JSONDecoder().decode<ProjectColor::NamedColor>(R"("#fff")"), DecodingError);
}
