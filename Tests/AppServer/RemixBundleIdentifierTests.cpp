// A remix's "Project.json" rebased from the identifier of the project it was copied from onto
// its own.
#include "AppServer/Sync/RemixBundleIdentifier.h"
#include "GitProjectFixture.h"

#include "Base/JSON/JSONCodec.h"
#include "Support/TemporaryHome.h"

#include <gtest/gtest.h>

namespace vorlix {
namespace {

namespace fs = std::filesystem;
using remix_bundle_identifier::rebase;

// Builds only the part of a target that a rebase reads: its type and the identifier under
// "settings", "base". Tests add "info" or "notes" to the result when a case needs them.
JSON target(const std::string& type, const std::string& bundleID)
{
    return JSON { { "type", type }, { "settings", { { "base", { { "PRODUCT_BUNDLE_IDENTIFIER", bundleID } } } } } };
}

// Every test works on one "Project.json" in one folder. Nothing is written until a test calls
// write(), which the test for a missing description relies on.
class RemixBundleIdentifier : public ::testing::Test {
protected:
    fs::path projectFolder = test::temporaryRoot() / "remix";
    fs::path file = projectFolder / "Project.json";
    void write(const JSON& description) { test::writeFile(file, description.dump()); }
};

TEST_F(RemixBundleIdentifier, TheAppExtensionAndWatchIdentifiersMoveToTheNewProjectWithTheirSuffixes)
{
    JSON targets = JSON::object();
    // Listed first, the watch app's dotted identifier is no project's and the search goes on.
    targets["Watch"] = target("application", "app.vorlix.new.original.watchkitapp");
    targets["Watch"]["info"] = { { "properties", { { "WKCompanionAppBundleIdentifier", "app.vorlix.new.original" } } } };
    targets["App"] = target("application", "app.vorlix.new.original");
    targets["App"]["info"] = { { "properties", { { "CFBundleDisplayName", "app.vorlix.new.original" } } } };
    targets["Widget"] = target("app-extension", "app.vorlix.new.original.widget");
    // The array holds the old identifier twice, once as a bare text and once under
    // PRODUCT_BUNDLE_IDENTIFIER. The walk has to go down into arrays, yet the key decides what
    // changes: the bare text stays and "original.deep" becomes "mine.deep".
    targets["Widget"]["notes"] = JSON::array({ "app.vorlix.new.original", JSON { { "PRODUCT_BUNDLE_IDENTIFIER", "app.vorlix.new.original.deep" } } });
    // This identifier also ends in "original", so matching on the last component alone would
    // rewrite it. The whole "app.vorlix.new." prefix has to match.
    targets["Other"] = target("app-extension", "com.example.original");
    write(JSON { { "targets", targets } });

    // The result is the identifier of the project copied from, without the prefix:
    // "app.vorlix.new.original" gives "original".
    EXPECT_EQ(rebase(projectFolder, AgentProject::ID("mine")), "original");

    // Parsed again from disk, so the cases below check what was saved and not a value held in
    // memory.
    const auto rewritten = JSONDecoder::parse(test::readFile(file));
    const auto& t = rewritten["targets"];
    struct Case {
        const char* name;
        JSON value;
        const char* expected;
    };
    // Only the part after the prefix that names the project is exchanged. With "original" becoming
    // "mine", "app.vorlix.new.original.widget" turns into "app.vorlix.new.mine.widget".
    const Case cases[] = {
        { "the application", t["App"]["settings"]["base"]["PRODUCT_BUNDLE_IDENTIFIER"], "app.vorlix.new.mine" },
        { "the extension keeps its suffix", t["Widget"]["settings"]["base"]["PRODUCT_BUNDLE_IDENTIFIER"], "app.vorlix.new.mine.widget" },
        { "the watch app keeps its suffix", t["Watch"]["settings"]["base"]["PRODUCT_BUNDLE_IDENTIFIER"], "app.vorlix.new.mine.watchkitapp" },
        { "the watch app's companion", t["Watch"]["info"]["properties"]["WKCompanionAppBundleIdentifier"], "app.vorlix.new.mine" },
        { "nested in an array, under the key", t["Widget"]["notes"][1]["PRODUCT_BUNDLE_IDENTIFIER"], "app.vorlix.new.mine.deep" },
        { "another key is left alone", t["App"]["info"]["properties"]["CFBundleDisplayName"], "app.vorlix.new.original" },
        { "a text standing in an array is left alone", t["Widget"]["notes"][0], "app.vorlix.new.original" },
        { "another prefix is left alone", t["Other"]["settings"]["base"]["PRODUCT_BUNDLE_IDENTIFIER"], "com.example.original" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.value, c.expected) << c.name;

    // Done once: a second pass finds the project's own identifier.
    EXPECT_EQ(rebase(projectFolder, AgentProject::ID("mine")), std::nullopt);
}

TEST_F(RemixBundleIdentifier, DescriptionsThatAreNoScaffoldCopyAreLeftUntouched)
{
    struct Case {
        const char* name;
        JSON description;
    };
    // Each description lacks a usable old identifier in an application target: it is already
    // "mine", has another prefix, has nothing after the prefix, or has a rest with a dot in it,
    // such as "original.watchkitapp". An extension's identifier alone does not count, and odd
    // shapes give no result rather than an error.
    const Case cases[] = {
        { "the project's own identifier", JSON { { "targets", { { "App", target("application", "app.vorlix.new.mine") } } } } },
        { "another prefix", JSON { { "targets", { { "App", target("application", "com.example.original") } } } } },
        { "an empty rest", JSON { { "targets", { { "App", target("application", "app.vorlix.new.") } } } } },
        { "only a dotted rest", JSON { { "targets", { { "App", target("application", "app.vorlix.new.original.watchkitapp") } } } } },
        { "no application target", JSON { { "targets", { { "Widget", target("app-extension", "app.vorlix.new.original") } } } } },
        { "no targets", JSON { { "name", "x" } } },
        { "not an object", JSON::array({ 1, 2 }) },
    };
    for (const auto& c : cases) {
        write(c.description);
        // Read back from the file before the call, so the comparison covers its exact text. A
        // rewrite with equal content but other formatting would fail it.
        const auto before = test::readFile(file);
        EXPECT_EQ(rebase(projectFolder, AgentProject::ID("mine")), std::nullopt) << c.name;
        EXPECT_EQ(test::readFile(file), before) << c.name;
    }
}

TEST_F(RemixBundleIdentifier, AMissingOrInvalidDescriptionIsAnError)
{
    // No description has been written in this test yet. A missing file throws, while a readable
    // one with nothing to rebase returns nullopt.
    EXPECT_ANY_THROW(rebase(projectFolder, AgentProject::ID("mine")));
    test::writeFile(file, "{ \"targets\": ");
    EXPECT_ANY_THROW(rebase(projectFolder, AgentProject::ID("mine")));
    // The parse error must come before any write, so the broken text is still there as it was.
    EXPECT_EQ(test::readFile(file), "{ \"targets\": ");
}

} // namespace
} // namespace vorlix
