/*
 * Runs the phone and watch overrides on a simulator data folder imitated in a temporary directory.
 * The fixture writes app bundles, an icon layout or watch faces, the override edits them on disk,
 * and the test reads the files back. Layouts go in as XML but must come back as binary property
 * lists, so reading one back also shows that the override rewrote it. GoogleTest makes a new
 * fixture for each test, so tests share no files, while the steps inside one test build on what
 * earlier steps left behind.
 */
#include "Foundation/PropertyList/PropertyList.h"
#include "Simulator/SimulatorHosting/PhoneOverrides.h"
#include "Simulator/SimulatorHosting/WatchOverrides.h"
#include "StandIns/XcodeTools/PropertyListWriter.h"
#include "Support/Files.h"
#include "Support/SimulatorSandbox/SimulatorSandbox.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>

namespace vorlix {
namespace {

namespace fs = std::filesystem;


// All paths derive from the temporary folder, which is removed with its content when the fixture
// is destroyed. The data folder itself is not created up front, so an override may meet a path
// that does not exist yet.
class OverridesTest : public ::testing::Test {
protected:
    fs::path data() const { return fs::path(folder.path().toStdString()) / "data"; }
    fs::path layoutFile() const { return PhoneOverrides::iconStateFile(data()); }

    // Installs an app as far as these tests need one: a bundle folder whose Info.plist holds just
    // the identifier. The second argument may have several components, so "C2/nested" puts the
    // bundle one level deeper than the default "A1".
    void install(const std::string& bundleIdentifier, const fs::path& where = "A1")
    {
        const fs::path app = data() / "Containers/Bundle/Application" / where / (bundleIdentifier + ".app");
        test::writeFile(app / "Info.plist", propertyListXML(JSON { { "CFBundleIdentifier", bundleIdentifier } }));
    }
    void writeLayout(const JSON& layout) { test::writeFile(layoutFile(), propertyListXML(layout)); }

    // The layout as plistutil, a reader of its own, reads it; it must be a binary list.
    // The layout as plistutil reads it; it must be a binary list.
    JSON layout() const
    {
        // These eight bytes open a binary property list. A layout still as writeLayout left it is
        // XML and fails here, so call this only after an override that is expected to write.
        EXPECT_TRUE(test::readFile(layoutFile()).starts_with("bplist00"));
        return test::SimulatorSandbox::readWithPlistutil(layoutFile());
    }

    fs::path facesFolder() const { return data() / "Library/NanoTimeKit/CollectionStores/GlobalStores/LibraryFaces/Faces"; }
    fs::path face(const std::string& name, std::string_view document)
    {
        const fs::path file = facesFolder() / name / "face.json";
        test::writeFile(file, document);
        return file;
    }
    void select(std::string_view name) { test::writeFile(data() / "Library/NanoTimeKit/Backups/selectedFace", name); }

    QTemporaryDir folder;
};

// Without an installed app the reset has nothing to hide, so it neither creates a layout nor fails
// on a broken one. The same unreadable text raises PropertyListError once an app is installed.
TEST_F(OverridesTest, TheResetLeavesALayoutWithoutInstalledAppsAlone)
{
    PhoneOverrides::resetHomeScreenIconState(data());
    EXPECT_FALSE(fs::exists(layoutFile()));
    test::writeFile(layoutFile(), "not a property list");
    PhoneOverrides::resetHomeScreenIconState(data());
    EXPECT_EQ(test::readFile(layoutFile()), "not a property list");
}

TEST_F(OverridesTest, TheResetCreatesAMissingLayoutListingTheInstalledAppAsIgnored)
{
    install("com.example.a");
    PhoneOverrides::resetHomeScreenIconState(data());
    // The extra parentheses keep the preprocessor from splitting the braced value into several
    // macro arguments at its commas.
    EXPECT_EQ(layout(), (JSON { { "ignored", { "com.example.a" } } }));
}

TEST_F(OverridesTest, TheResetRemovesEveryReferenceToAnInstalledAppAndSortsTheIgnoredList)
{
    install("com.example.a");
    install("com.example.c", "C2/nested");
    // An app inside a bundle is the bundle's content, not an installed app.
    install("com.example.inner", "A1/com.example.a.app/PlugIns");
    // The first page refers to com.example.a in three ways: as a plain identifier, inside a
    // folder's own iconLists, and as the container of a widget. The second page holds
    // com.example.c as an object with a bundleIdentifier.
    writeLayout({
        { "iconLists",
            { { "com.example.a", "com.example.keep",
                  { { "displayName", "Folder" }, { "iconLists", JSON::array({ JSON::array({ "com.example.a", "com.example.keep" }) }) } },
                  { { "elementType", "widget" }, { "containerBundleIdentifier", "com.example.a" }, { "bundleIdentifier", "x" } } },
                { { { "bundleIdentifier", "com.example.c" } } } } },
        { "ignored", { "com.example.b", "com.example.a" } },
        { "other", 7 },
    });
    PhoneOverrides::resetHomeScreenIconState(data());
    // The folder stays with its remaining app, and the second page stays as an empty list instead
    // of being dropped, so page positions do not shift. The ignored list joins b and a with the
    // installed a and c, without a duplicate and sorted: a, b, c. An entry for an app that is not
    // installed, here b, is kept, and so is the unrelated key.
    EXPECT_EQ(layout(), (JSON {
                            { "iconLists",
                                { { "com.example.keep", { { "displayName", "Folder" }, { "iconLists", JSON::array({ JSON::array({ "com.example.keep" }) }) } } },
                                    JSON::array() } },
                            { "ignored", { "com.example.a", "com.example.b", "com.example.c" } },
                            { "other", 7 },
                        }));
}

TEST_F(OverridesTest, AnUnreadableLayoutFailsTheResetAndStaysAsItWas)
{
    install("com.example.a");
    test::writeFile(layoutFile(), "not a property list");
    EXPECT_THROW(PhoneOverrides::resetHomeScreenIconState(data()), PropertyListError);
    EXPECT_EQ(test::readFile(layoutFile()), "not a property list");
}

TEST_F(OverridesTest, MakingAnAppVisibleChangesOnlyTheIgnoredList)
{
    struct Case {
        JSON ignored;
        bool changed;
        JSON after; // null: the key is gone
    };
    // Both copies of "a" go in the first case and the others keep their order. Removing the last
    // entry removes the key itself instead of leaving an empty list. A value that is not a list
    // counts as nothing to change and is no error.
    const Case cases[] = {
        { JSON { "b", "a", "c", "a" }, true, JSON { "b", "c" } },
        { JSON { "a" }, true, nullptr },
        { JSON { "b" }, false, JSON { "b" } },
        { JSON("not a list"), false, JSON("not a list") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ignored.dump());
        writeLayout({ { "iconLists", { { "a" } } }, { "ignored", c.ignored } });
        const auto before = fs::last_write_time(layoutFile());
        EXPECT_EQ(PhoneOverrides::makeAppVisible("a", data()), c.changed);
        // When nothing changes the file must not be written at all, which the modification time
        // shows. It is then still XML, so layout() cannot be used on it.
        if (!c.changed) {
            EXPECT_EQ(fs::last_write_time(layoutFile()), before);
            continue;
        }
        const JSON result = layout();
        EXPECT_EQ(result["iconLists"], (JSON { { "a" } }));
        EXPECT_EQ(result.contains("ignored") ? result["ignored"] : JSON(nullptr), c.after);
    }
}

TEST_F(OverridesTest, AddingAWidgetPutsOneFreshEntryAtTheTopOfTheSecondPage)
{
    // There is no layout file yet, so this call has to create one with an empty first page,
    // because the widget belongs on the second.
    PhoneOverrides::addWidget("com.example.w", "com.example.app", "small", data());
    JSON result = layout();
    ASSERT_EQ(result["iconLists"].size(), 2u);
    EXPECT_EQ(result["iconLists"][0], JSON::array());
    ASSERT_EQ(result["iconLists"][1].size(), 1u);
    const JSON first = result["iconLists"][1][0];
    // Counting the keys catches one that is added or lost, even if no line below looks at it.
    EXPECT_EQ(first.size(), 10u);
    EXPECT_EQ(first["elementType"], "widget");
    EXPECT_EQ(first["gridSize"], "small");
    EXPECT_EQ(first["iconType"], "custom");
    EXPECT_EQ(first["allowsSuggestions"], true);
    EXPECT_EQ(first["allowsExternalSuggestions"], true);
    EXPECT_EQ(first["containerBundleIdentifier"], "com.example.app");
    EXPECT_NE(first["displayIdentifier"], first["uniqueIdentifier"]);
    // A UUID in text form has 36 characters: 32 hexadecimal digits and four hyphens.
    EXPECT_EQ(first["uniqueIdentifier"].get<std::string>().size(), 36u);
    ASSERT_EQ(result["listUniqueIdentifiers"].size(), 2u);

    // The same widget again replaces it; the same kind from another app stays.
    writeLayout({ { "iconLists", { JSON::array(), { { { "elementType", "widget" }, { "bundleIdentifier", "com.example.other" }, { "widgetIdentifier", "small" } } } } },
        { "listUniqueIdentifiers", result["listUniqueIdentifiers"] } });
    PhoneOverrides::addWidget("com.example.w", "com.example.app", "small", data());
    // Only the containing app differs from the call before, and the entry is still replaced: the
    // page ends with two widgets, not three. The containing app therefore plays no part in finding
    // the old entry.
    PhoneOverrides::addWidget("com.example.w", "com.example.elsewhere", "small", data());
    result = layout();
    ASSERT_EQ(result["iconLists"][1].size(), 2u);
    EXPECT_EQ(result["iconLists"][1][0]["containerBundleIdentifier"], "com.example.elsewhere");
    EXPECT_NE(result["iconLists"][1][0]["uniqueIdentifier"], first["uniqueIdentifier"]);
    EXPECT_EQ(result["iconLists"][1][1]["bundleIdentifier"], "com.example.other");
}

TEST_F(OverridesTest, AddingAWidgetGrowsThePageIdentifiersButNeverShortensThem)
{
    // With 5 pages and 3 identifiers two are added; with 3 pages and 5 identifiers the two surplus
    // ones stay. In both cases the existing identifiers keep their positions.
    for (const auto& [pages, identifiers, expected] : { std::tuple { 5, 3, 5 }, std::tuple { 3, 5, 5 } }) {
        JSON lists = JSON::array();
        for (int i = 0; i < pages; ++i)
            lists.push_back(JSON::array({ "app" + std::to_string(i) }));
        JSON ids = JSON::array();
        for (int i = 0; i < identifiers; ++i)
            ids.push_back("ID" + std::to_string(i));
        writeLayout({ { "iconLists", lists }, { "listUniqueIdentifiers", ids } });
        PhoneOverrides::addWidget("w", "c", "k", data());
        const JSON result = layout();
        ASSERT_EQ(result["listUniqueIdentifiers"].size(), std::size_t(expected));
        for (int i = 0; i < identifiers; ++i)
            EXPECT_EQ(result["listUniqueIdentifiers"][i], "ID" + std::to_string(i));
        // The page's own app moved from index 0 to 1, because the widget was put in front of it.
        EXPECT_EQ(result["iconLists"][1][1], "app1");
    }
}

TEST_F(OverridesTest, OnlyTheUneditedBigNumeralsFaceCountsAsTheDefault)
{
    // Either "analytics id" or "bundle id" can name the face, and 9.0 counts as 9. A
    // "complications" key makes the face an edited one even when it is empty. Metrics of the wrong
    // type, a list at the top and text that is not JSON all give false instead of an exception.
    const std::pair<std::string_view, bool> cases[] = {
        { test::uneditedWatchFace, true },
        { R"({"bundle id":"com.apple.NTKBigNumeralsDigitalFaceBundle","metrics":{"origin":9.0,"editedState":1}})", true },
        { R"({"analytics id":"bignumeralsdigital","complications":{},"metrics":{"origin":9,"editedState":1}})", false },
        { R"({"analytics id":"bignumeralsdigital","metrics":{"origin":9,"editedState":2}})", false },
        { R"({"analytics id":"bignumeralsdigital","metrics":{"origin":5,"editedState":1}})", false },
        { R"({"analytics id":"other","metrics":{"origin":9,"editedState":1}})", false },
        { R"({"analytics id":"bignumeralsdigital","metrics":[9,1]})", false },
        { R"([1,2])", false },
        { "not json", false },
    };
    for (const auto& [document, expected] : cases)
        EXPECT_EQ(WatchOverrides::isUneditedDefaultFace(document), expected) << document;
    // The replacement must not pass for the default itself, or applying it would never come to
    // rest.
    EXPECT_FALSE(WatchOverrides::isUneditedDefaultFace(WatchOverrides::defaultFaceDocument()));
}

TEST_F(OverridesTest, TheSelectedFaceIsTheNamedOneElseTheOnlyOne)
{
    // Named with a trailing line break.
    const fs::path named = face("F1", test::uneditedWatchFace);
    face("F2", test::uneditedWatchFace);
    select("F1\n");
    EXPECT_EQ(WatchOverrides::selectedFaceFile(data()), named);

    // Named without a document, two others with one: ambiguous.
    fs::create_directories(facesFolder() / "F3");
    select("F3");
    EXPECT_EQ(WatchOverrides::selectedFaceFile(data()), std::nullopt);
    // A name reaching out of the store is no selection, nor is a link to a folder elsewhere.
    select("../F2");
    // With a single face left, an unusable name falls back to it, as F3 does at the end of this
    // test. Until F2 is removed, two folders hold a document, so that fallback yields nothing.
    EXPECT_EQ(WatchOverrides::selectedFaceFile(data()), std::nullopt);
    test::writeFile(data() / "Elsewhere/face.json", test::uneditedWatchFace);
    fs::create_directory_symlink(data() / "Elsewhere", facesFolder() / "Link");
    select("Link");
    EXPECT_EQ(WatchOverrides::selectedFaceFile(data()), std::nullopt);
    // This removes the link itself and leaves its target, so the store holds only real folders
    // from here on.
    fs::remove(facesFolder() / "Link");

    // Then the only folder with a document; a plain file is no face folder.
    fs::remove_all(facesFolder() / "F2");
    test::writeFile(facesFolder() / "face.json", test::uneditedWatchFace);
    select("F3");
    EXPECT_EQ(WatchOverrides::selectedFaceFile(data()), named);
    // A missing selection file leads to the same fallback as a name without a document.
    fs::remove(data() / "Library/NanoTimeKit/Backups/selectedFace");
    EXPECT_EQ(WatchOverrides::selectedFaceFile(data()), named);
}

TEST_F(OverridesTest, TheDefaultFaceIsReplacedOnceByTheFixedDocument)
{
    const fs::path file = face("F1", test::uneditedWatchFace);
    select("F1\n");
    EXPECT_TRUE(WatchOverrides::applyDefaultFace(data()));
    // The size pins the document independently: the comparison below takes its expected text from
    // the code under test and would follow any change there.
    EXPECT_EQ(test::readFile(file).size(), 1293u);
    EXPECT_EQ(test::readFile(file), WatchOverrides::defaultFaceDocument());
    // The face now holds the replacement, which does not count as the unedited default, so the
    // second call reports no change.
    EXPECT_FALSE(WatchOverrides::applyDefaultFace(data()));
    const JSON written = JSON::parse(test::readFile(file));
    EXPECT_EQ(written["complications"].size(), 6u);
    EXPECT_EQ(written["metrics"]["origin"], 5);
}

} // namespace
} // namespace vorlix
