/*
 * Runs the capability, icon and name tools on a small project snapshot and checks the answer text,
 * the error flag and the snapshot that comes back. Cases start from a constant base snapshot, and
 * runTool returns the result together with the snapshot after it, so one case does not affect the
 * next. Descriptions and schemas are compared with fixture texts. Key lists and symbol lookups are
 * handed to the tools as callables, which lets the tests change or record them. The last test
 * follows an exception from inside a tool to an error result and a log record.
 */
#include "AI/InApp/Tools/CapabilityTool.h"
#include "AI/InApp/Tools/SetIconTool.h"
#include "AI/InApp/Tools/SetNameTool.h"
#include "Base/Logging/Logger.h"
#include "ToolTestSupport.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace vorlix;
using namespace vorlix::test;

namespace {

// The order counts too: the keys end up in the schema's enum, whose written form is compared with
// the fixture.
const std::vector<std::string> catalogueKeys { "location", "motion", "camera", "photo_library", "media_library", "microphone",
    "speech_recognition", "bluetooth", "contacts" };

CapabilityTool capabilityTool()
{
    return CapabilityTool([] { return catalogueKeys; });
}

// The code and icon are set as well, so a tool that touched them would fail the comparison of
// whole snapshots.
AISnapshotContent snapshotWithCapabilities(std::map<std::string, ProjectCapabilities::Settings> dictionary)
{
    AISnapshotContent snapshot = snapshotWithCode("let a = 1");
    snapshot.iconSymbol = "star";
    snapshot.capabilities.dictionary = std::move(dictionary);
    return snapshot;
}

} // namespace

TEST(ProjectTools, NamesDescriptionsAndSchemasAreExactlyTheFixedTexts)
{
    const CapabilityTool capability = capabilityTool();
    const SetIconTool icon;
    const SetNameTool name;
    EXPECT_EQ(capability.name(), "capability");
    EXPECT_EQ(icon.name(), "icon");
    EXPECT_EQ(name.name(), "name");
    EXPECT_EQ(capability.description(), fixtureText("capability-description.txt"));
    EXPECT_EQ(icon.description(), fixtureText("icon-description.txt"));
    EXPECT_EQ(name.description(), fixtureText("name-description.txt"));
    // Member order matters to the bytes sent, so compare the written forms.
    EXPECT_EQ(capability.inputSchema().dump(), fixtureJSON("capability-schema.json").dump());
    EXPECT_EQ(icon.inputSchema().dump(), fixtureJSON("icon-schema.json").dump());
    EXPECT_EQ(name.inputSchema().dump(), fixtureJSON("name-schema.json").dump());
}

TEST(ProjectTools, CapabilityDescriptionKeepsTheSpaceEndingItsSecondRequirement)
{
    const std::string description = capabilityTool().description();
    // The exact length catches a lost or added character anywhere, such as the space at the end of
    // the line checked below.
    EXPECT_EQ(description.size(), 1074u);
    std::vector<std::string> lines;
    for (std::size_t start = 0;;) {
        const auto end = description.find('\n', start);
        lines.push_back(description.substr(start, end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    ASSERT_EQ(lines.size(), 18u);
    EXPECT_TRUE(lines[15].ends_with("capability. ")) << lines[15];
    EXPECT_FALSE(description.ends_with("\n"));
}

TEST(ProjectTools, IconDescriptionKeepsBothSecondRequirements)
{
    const std::string description = SetIconTool().description();
    // Two items in a row carry the number 2. The search runs across both, so renumbering one or
    // putting a line between them breaks it.
    EXPECT_NE(description.find("    2. Choose an icon that best matches the functionality of the project.\n    2. Prefer .fill symbols"),
        std::string::npos);
}

TEST(ProjectTools, CapabilitySchemaKeysFollowTheSourceOnEveryRead)
{
    std::vector<std::string> keys;
    // The tool reaches keys by reference through the closure, so keys is declared first and
    // outlives it.
    const CapabilityTool tool([&] { return keys; });
    EXPECT_EQ(tool.inputSchema()["properties"]["key"]["enum"], JSON::array());
    // Changed after the tool was built: the next read of the schema has to ask the source again.
    keys = { "camera", "contacts" };
    EXPECT_EQ(tool.inputSchema()["properties"]["key"]["enum"], JSON::array({ "camera", "contacts" }));
}

TEST(CapabilityTool, AnswersEachModeAndChangesOnlyTheCapabilities)
{
    const auto base
        = snapshotWithCapabilities({ { "camera", { { "message", "Photos" }, { "extra", "x" } } }, { "contacts", { { "other", "y" } } } });
    struct Case {
        const char* label;
        JSON input;
        std::string text;
        std::map<std::string, ProjectCapabilities::Settings> capabilities;
    };
    // Setting a key writes its settings afresh, so "extra" is gone afterwards; keys are
    // case-sensitive, so Camera is added beside camera. Removing an absent key still reports
    // success. Read calls a key enabled only if it has a message: contacts is present with another
    // setting and is still reported as not enabled. A message of the wrong kind matters to set
    // alone, so read accepts the 3.
    const std::vector<Case> cases {
        { "set replaces every other setting", { { "mode", "set" }, { "key", "camera" }, { "message", "Scan" } },
            "Capability 'camera' has been enabled with message: Scan",
            { { "camera", { { "message", "Scan" } } }, { "contacts", { { "other", "y" } } } } },
        { "set adds a key outside the catalogue", { { "mode", "set" }, { "key", "Camera" }, { "message", "" } },
            "Capability 'Camera' has been enabled with message: ",
            { { "Camera", { { "message", "" } } }, { "camera", { { "message", "Photos" }, { "extra", "x" } } },
                { "contacts", { { "other", "y" } } } } },
        { "remove", { { "mode", "remove" }, { "key", "camera" } }, "Capability 'camera' has been removed",
            { { "contacts", { { "other", "y" } } } } },
        { "remove of an absent key", { { "mode", "remove" }, { "key", "motion" } }, "Capability 'motion' has been removed",
            base.capabilities.dictionary },
        { "read", { { "mode", "read" }, { "key", "camera" } }, "Capability 'camera' is enabled with message: Photos",
            base.capabilities.dictionary },
        { "read without message", { { "mode", "read" }, { "key", "contacts" } }, "Capability 'contacts' is not enabled",
            base.capabilities.dictionary },
        { "read of an absent key", { { "mode", "read" }, { "key", "nowhere" } }, "Capability 'nowhere' is not enabled",
            base.capabilities.dictionary },
        { "message ignored outside set", { { "mode", "read" }, { "key", "camera" }, { "message", 3 } },
            "Capability 'camera' is enabled with message: Photos", base.capabilities.dictionary },
    };
    const CapabilityTool tool = capabilityTool();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto [result, after] = runTool(tool, c.input, base);
        EXPECT_FALSE(result.isError);
        EXPECT_EQ(result.content, c.text);
        // Starting from base and replacing the dictionary alone makes any other change in the
        // snapshot a failure.
        AISnapshotContent expected = base;
        expected.capabilities.dictionary = c.capabilities;
        EXPECT_EQ(after, expected);
    }
}

TEST(CapabilityTool, RejectsInputsOfTheWrongKindWithTheFixedTexts)
{
    const std::string modeText = "This tool requires a string value for mode that is one of \"read\", \"set\", or \"remove\"";
    const std::string keyText = "This tool requires a string value for key";
    const std::string messageText = "This tool requires a string value for message when using a mode of \"set\"";
    // A bad mode decides the text before a bad key does: the empty object lacks both and gets the
    // mode text. Modes must match exactly, so Set and SET are refused. A message is demanded only
    // once mode is set and the key is a string.
    const std::vector<std::pair<JSON, std::string>> cases {
        { JSON::object(), modeText },
        { { { "mode", "Set" }, { "key", "camera" } }, modeText },
        { { { "mode", "SET" }, { "key", "camera" } }, modeText },
        { { { "mode", 1 }, { "key", "camera" } }, modeText },
        { { { "mode", nullptr }, { "key", "camera" } }, modeText },
        { { { "key", "camera" } }, modeText },
        { { { "mode", "read" } }, keyText },
        { { { "mode", "set" }, { "key", 5 }, { "message", "m" } }, keyText },
        { { { "mode", "set" }, { "key", "camera" } }, messageText },
        { { { "mode", "set" }, { "key", "camera" }, { "message", JSON::array({ "m" }) } }, messageText },
    };
    const CapabilityTool tool = capabilityTool();
    const auto base = snapshotWithCapabilities({ { "camera", { { "message", "Photos" } } } });
    for (const auto& [input, text] : cases) {
        SCOPED_TRACE(input.dump());
        const auto [result, after] = runTool(tool, input, base);
        EXPECT_TRUE(result.isError);
        EXPECT_EQ(result.content, text);
    }
}

TEST(SetIconTool, TakesTheOnlyStringMemberUnderAnyNameWhenTheSymbolExists)
{
    std::vector<std::string> asked;
    // Acts as the symbol catalogue: heart.fill alone exists, and each question is recorded for the
    // check at the end.
    const SetIconTool tool([&](const std::string& name) {
        asked.push_back(name);
        return name == "heart.fill";
    });
    const std::string shapeText = "This tool requires icon_name is provided with a string value";
    struct Case {
        JSON input;
        bool isError;
        std::string text;
    };
    // The shape is right when the input has exactly one member and its value is a string; the
    // member's name is not looked at. One string beside a number therefore fails, though it is the
    // only string. The shape comes before the lookup, so three of the six inputs reach it.
    const std::vector<Case> cases {
        { { { "icon_name", "heart.fill" } }, false, "The project icon has been updated" },
        { { { "symbol", "heart.fill" } }, false, "The project icon has been updated" },
        { { { "icon_name", "no.such.symbol" } }, true, "There is not an SF Symbol named no.such.symbol" },
        { { { "icon_name", "heart.fill" }, { "extra", 1 } }, true, shapeText },
        { JSON::object(), true, shapeText },
        { { { "icon_name", 7 } }, true, shapeText },
    };
    const auto base = snapshotWithCode("x");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input.dump());
        const auto [result, after] = runTool(tool, c.input, base);
        EXPECT_EQ(result.isError, c.isError);
        EXPECT_EQ(result.content, c.text);
        if (!c.isError) {
            EXPECT_EQ(after.iconSymbol, "heart.fill");
        }
    }
    // The lookup is asked only about well-shaped inputs.
    EXPECT_EQ(asked, (std::vector<std::string> { "heart.fill", "heart.fill", "no.such.symbol" }));
}

TEST(SetIconTool, WithoutTheSymbolCatalogueAcceptsOnlyNamesShapedLikeSymbols)
{
    // In these cases a good name is made of non-empty parts joined by dots, without capitals,
    // spaces or slashes; a digit may come first. "heart..fill", ".heart" and "heart." each contain
    // an empty part.
    const std::vector<std::pair<std::string, bool>> cases {
        { "heart.fill", true },
        { "0.circle", true },
        { "star", true },
        { "", false },
        { "Heart", false },
        { "heart..fill", false },
        { ".heart", false },
        { "heart.", false },
        { "heart fill", false },
        { "../etc", false },
    };
    for (const auto& [name, wellFormed] : cases)
        EXPECT_EQ(SetIconTool::wellFormedSymbolName(name), wellFormed) << name;
    // Built without a lookup, the tool still refuses this name, with the same wording as for a
    // symbol the lookup does not know.
    const auto [result, after] = runTool(SetIconTool(), { { "icon_name", "Not A Symbol" } }, snapshotWithCode(""));
    EXPECT_EQ(result.content, "There is not an SF Symbol named Not A Symbol");
}

TEST(SetNameTool, SetsTheOnlyStringMemberUnderAnyName)
{
    const SetNameTool tool;
    const auto base = snapshotWithCode("x");
    // The third value is the expected project name and counts only when no error is expected. An
    // empty name is accepted, while two string members are refused because there must be one
    // member in all.
    const std::vector<std::tuple<JSON, bool, std::string>> cases {
        { { { "name", "Running Log" } }, false, "Running Log" },
        { { { "title", "" } }, false, "" },
        { { { "name", "A" }, { "b", "B" } }, true, "" },
        { { { "name", true } }, true, "" },
        { JSON::object(), true, "" },
    };
    for (const auto& [input, isError, name] : cases) {
        SCOPED_TRACE(input.dump());
        const auto [result, after] = runTool(tool, input, base);
        EXPECT_EQ(result.isError, isError);
        if (isError) {
            EXPECT_EQ(result.content, "This tool requires a string value for name");
        } else {
            EXPECT_EQ(result.content, "The project name has been updated");
            AISnapshotContent expected = base;
            expected.name = name;
            EXPECT_EQ(after, expected);
        }
    }
}

TEST(Tool, AFaultInsideAToolBecomesAnErrorResultAndIsLogged)
{
    // Throws from perform, so the shared code calling it has to turn the exception into a result.
    class FaultyTool final : public FixedSchemaTool {
    public:
        FaultyTool() : FixedSchemaTool("faulty", "Fails.", JSON::object()) { }

    protected:
        Result perform(const std::string&, const JSON&, const AISnapshotContent&) const override
        {
            throw std::runtime_error("index out of range");
        }
    };
    // Has to exist before the tool runs, or the fault would be logged unseen.
    Logger::Capture capture;
    const auto snapshot = snapshotWithCode("x");
    const auto [result, after] = runTool(FaultyTool(), JSON::object(), snapshot);
    EXPECT_TRUE(result.isError);
    EXPECT_EQ(result.content, "The tool failed: index out of range");
    ASSERT_EQ(capture.records().size(), 1u);
    EXPECT_EQ(capture.records()[0].level, Logger::Level::Fault);
}
