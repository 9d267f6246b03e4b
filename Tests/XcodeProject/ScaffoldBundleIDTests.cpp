/*
 * Runs rebaseScaffoldBundleID on Project.json files written to a temporary folder and compares
 * both its return value and what is on disk afterwards. A rewrite gives back the suffix that was
 * replaced, nullopt goes with a file whose text has not changed, and a file that cannot be read or
 * parsed throws. projectWith writes the input and reread parses the result; where layout or an
 * untouched file matters, the tests compare the raw text instead.
 */
#include "XcodeProject/Generator/ScaffoldBundleID.h"

#include "Base/JSON/JSONParser.h"
#include "Support/Files.h"
#include "Support/TemporaryHome.h"

#include <gtest/gtest.h>

namespace vorlix {
namespace {

namespace fs = std::filesystem;

// The input is dumped with an indent of one space, while a rewritten file has two, so a file
// written back without need would show up in a plain text comparison.
fs::path projectWith(const JSON& description)
{
    const auto folder = test::temporaryRoot() / "copy";
    test::writeFile(folder / "Project.json", description.dump(1));
    return folder;
}

JSON reread(const fs::path& folder)
{
    return parseJSONText<JSON>(test::readFile(folder / "Project.json"), 64);
}

// The settings are taken as they come, so a caller can put the identifier under base, at the top
// level, inside nested configurations or in a list.
JSON appTarget(JSON settings)
{
    return { { "type", "application" }, { "platform", "iOS" }, { "settings", std::move(settings) } };
}

TEST(ScaffoldBundleID, MovesTheAppsIdentifierAndThoseBuiltOnItToTheNewSuffix)
{
    // The value of groups is a text followed by an object, so the JSON library builds a list from
    // the braces and not a key with its value. The checks on groups[0] and groups[1] depend on
    // that.
    const JSON description {
        { "name", "Copy" },
        { "targets",
            { { "App", appTarget({ { "base", { { "PRODUCT_BUNDLE_IDENTIFIER", "app.vorlix.new.abc" } } } }) },
                { "Watch",
                    { { "type", "application" }, { "platform", "watchOS" },
                        { "settings", { { "base", { { "PRODUCT_BUNDLE_IDENTIFIER", "app.vorlix.new.abc.watchkitapp" } } } } },
                        { "info",
                            { { "path", "Watch/Info.plist" },
                                { "properties", { { "WKCompanionAppBundleIdentifier", "app.vorlix.new.abc" }, { "Note", "app.vorlix.new.abc" } } } } },
                        { "groups", { "app.vorlix.new.abc", { { "PRODUCT_BUNDLE_IDENTIFIER", "app.vorlix.new.abc.inlist" } } } } } } } },
    };
    const auto folder = projectWith(description);
    // The result is the old suffix from App: app.vorlix.new.abc without app.vorlix.new. leaves
    // abc.
    EXPECT_EQ(rebaseScaffoldBundleID(folder, "xyz"), "abc");

    const auto rewritten = reread(folder);
    const auto& watch = rewritten["targets"]["Watch"];
    EXPECT_EQ(rewritten["targets"]["App"]["settings"]["base"]["PRODUCT_BUNDLE_IDENTIFIER"], "app.vorlix.new.xyz");
    // Only the part after the prefix is exchanged, so the tail .watchkitapp has to survive.
    EXPECT_EQ(watch["settings"]["base"]["PRODUCT_BUNDLE_IDENTIFIER"], "app.vorlix.new.xyz.watchkitapp");
    EXPECT_EQ(watch["info"]["properties"]["WKCompanionAppBundleIdentifier"], "app.vorlix.new.xyz");
    // Other keys and texts directly inside lists are not identifiers; an object inside a list is
    // searched like any other.
    EXPECT_EQ(watch["info"]["properties"]["Note"], "app.vorlix.new.abc");
    EXPECT_EQ(watch["groups"][0], "app.vorlix.new.abc");
    EXPECT_EQ(watch["groups"][1]["PRODUCT_BUNDLE_IDENTIFIER"], "app.vorlix.new.xyz.inlist");
    // Sorted keys in the shared layout.
    EXPECT_LT(test::readFile(folder / "Project.json").find("\"name\""), test::readFile(folder / "Project.json").find("\"targets\""));

    // Running again with the suffix already in place has nothing to change, so it returns nullopt
    // and leaves the text alone.
    const auto first = test::readFile(folder / "Project.json");
    EXPECT_EQ(rebaseScaffoldBundleID(folder, "xyz"), std::nullopt);
    EXPECT_EQ(test::readFile(folder / "Project.json"), first);
}

TEST(ScaffoldBundleID, TheRewrittenFileIsWrittenInTheSharedByteStableLayout)
{
    // The slash and the empty list are there for the layout: the slash is written as \/ and the
    // list stays on one line as [].
    const auto folder = projectWith({ { "targets", { { "App", appTarget({ { "PRODUCT_BUNDLE_IDENTIFIER", "app.vorlix.new.abc" } }) } } },
        { "files", JSON::array() }, { "path", "App/Info.plist" } });
    ASSERT_EQ(rebaseScaffoldBundleID(folder, "xyz"), "abc");
    EXPECT_EQ(test::readFile(folder / "Project.json"),
        "{\n"
        "  \"files\": [],\n"
        "  \"path\": \"App\\/Info.plist\",\n"
        "  \"targets\": {\n"
        "    \"App\": {\n"
        "      \"platform\": \"iOS\",\n"
        "      \"settings\": {\n"
        "        \"PRODUCT_BUNDLE_IDENTIFIER\": \"app.vorlix.new.xyz\"\n"
        "      },\n"
        "      \"type\": \"application\"\n"
        "    }\n"
        "  }\n"
        "}\n");
}

TEST(ScaffoldBundleID, LeavesFilesWithoutAScaffoldIdentifierUntouched)
{
    struct Case {
        const char* name;
        JSON description;
    };
    // A usable suffix is neither empty nor dotted: app.vorlix.new.a.b leaves a.b and
    // app.vorlix.new. leaves nothing, so both are passed over. The extension holds a fitting
    // identifier but has the wrong type.
    const std::vector<Case> cases {
        { "suffix with a dot", { { "targets", { { "App", appTarget({ { "PRODUCT_BUNDLE_IDENTIFIER", "app.vorlix.new.a.b" } }) } } } } },
        { "no prefix", { { "targets", { { "App", appTarget({ { "PRODUCT_BUNDLE_IDENTIFIER", "com.example.abc" } }) } } } } },
        { "empty suffix", { { "targets", { { "App", appTarget({ { "PRODUCT_BUNDLE_IDENTIFIER", "app.vorlix.new." } }) } } } } },
        { "not an application",
            { { "targets", { { "Ext", { { "type", "app-extension" }, { "settings", { { "PRODUCT_BUNDLE_IDENTIFIER", "app.vorlix.new.abc" } } } } } } } } },
        { "identifier only inside a list", { { "targets", { { "App", appTarget(JSON::array({ "app.vorlix.new.abc" })) } } } } },
        { "no targets", { { "name", "X" } } },
        { "targets not an object", { { "targets", JSON::array() } } },
        { "not an object", JSON::array({ 1, 2 }) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto folder = projectWith(c.description);
        // Comparing text and not parsed JSON also catches a rewrite that changes nothing but the
        // spacing.
        const auto before = test::readFile(folder / "Project.json");
        EXPECT_EQ(rebaseScaffoldBundleID(folder, "xyz"), std::nullopt);
        EXPECT_EQ(test::readFile(folder / "Project.json"), before);
    }
}

TEST(ScaffoldBundleID, FindsTheIdentifierDepthFirstInTheSettings)
{
    // A nested configuration's identifier counts when the level above has none.
    const auto folder = projectWith({ { "targets",
        { { "App", appTarget({ { "configs", { { "Debug", { { "PRODUCT_BUNDLE_IDENTIFIER", "" } } }, { "Release", { { "PRODUCT_BUNDLE_IDENTIFIER", "app.vorlix.new.rel" } } } } } }) } } } });
    // Debug comes first but holds an empty identifier, which does not end the search; Release then
    // supplies rel.
    EXPECT_EQ(rebaseScaffoldBundleID(folder, "new"), "rel");
    EXPECT_EQ(reread(folder)["targets"]["App"]["settings"]["configs"]["Release"]["PRODUCT_BUNDLE_IDENTIFIER"], "app.vorlix.new.new");
}

TEST(ScaffoldBundleID, ReportsFilesItCannotReadOrParse)
{
    const auto missing = test::temporaryRoot() / "empty";
    // The folder exists, so the missing Project.json is the only cause of the failure.
    fs::create_directories(missing);
    EXPECT_ANY_THROW(rebaseScaffoldBundleID(missing, "x"));

    const auto folder = test::temporaryRoot() / "broken";
    test::writeFile(folder / "Project.json", "{ not json");
    EXPECT_ANY_THROW(rebaseScaffoldBundleID(folder, "x"));
    // A failed parse must leave the text on disk as it was.
    EXPECT_EQ(test::readFile(folder / "Project.json"), "{ not json");
}

} // namespace
} // namespace vorlix
