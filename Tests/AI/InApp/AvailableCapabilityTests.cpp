/*
 * Drives the capability catalogue from property-list text to decoded entries. Small helpers build
 * the XML and write it under the temporary root, load parses it, and the tests compare the entries
 * or, for bad input, the single log record that goes with an empty result. The tests of the
 * shipped catalogue go through the process-wide all() instead and depend on the resource folder
 * set during static initialisation. The remaining tests cover entitlement decoding, resource
 * lookup and the equality of the snapshot and instruction types.
 */
#include "AI/InApp/Tools/AvailableCapability.h"
#include "AI/InApp/AISnapshotContent.h"
#include "AI/InApp/AIInstructions.h"
#include "AI/Agent/BundleResources.h"
#include "AI/InApp/Tools/CapabilityTool.h"
#include "Base/Logging/Logger.h"
#include "Support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <future>

using namespace vorlix;

namespace {

// The catalogue is read once per process, so the program's resource folder is chosen before
// any test runs: the one the build installs the catalogue into.
const bool resourcesChosen = [] {
    ::setenv("VORLIX_RESOURCES_DIR", VORLIX_TEST_RESOURCES_DIR, 1);
    // Returning a value lets the lambda initialise a namespace-scope constant, and that
    // initialisation is what makes setenv run ahead of the tests.
    return true;
}();

// Puts the XML header in front of the body, so callers pass just the plist element. The file is
// truncated on opening: a second call that resolves to the same path replaces the earlier
// catalogue, so load one before writing the next.
std::filesystem::path writePlist(const std::string& body, const std::string& name = "Capabilities.plist")
{
    const auto path = test::temporaryRoot() / name;
    // The stream is a temporary that is destroyed at the end of this statement, which flushes and
    // closes the file before the path reaches load.
    std::ofstream(path, std::ios::binary) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                             "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                                             "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                                          << body;
    return path;
}

// Builds an entry holding the fields a catalogue entry needs. The extra text goes in just before
// the closing tag, so a test can add optional keys, and withInfoPlistKeys set to false leaves out
// a required key to provoke a decoding failure.
std::string entry(const std::string& key, const std::string& extra = "", bool withInfoPlistKeys = true)
{
    return "<dict><key>key</key><string>" + key
        + "</string><key>name</key><string>Name</string><key>description</key><string>Gives</string>"
          "<key>usageDescription</key><string>Why</string><key>icon</key><string>camera.fill</string>"
          "<key>defaultMessage</key><string>Default</string>"
        + (withInfoPlistKeys ? "<key>infoPlistKeys</key><array><string>NSCameraUsageDescription</string></array>" : "") + extra + "</dict>";
}

std::string catalogue(const std::string& entries)
{
    return "<plist version=\"1.0\"><array>" + entries + "</array></plist>";
}

} // namespace

TEST(AvailableCapability, DecodesEntriesInOrderWithOptionalFieldsAbsent)
{
    // The first entry has no optional field. The second adds a colour, a key the decoder does not
    // know, which must not make the load fail, and one entitlement of each accepted kind: boolean,
    // string and string array.
    const auto path = writePlist(catalogue(entry("camera")
        + entry("contacts",
            "<key>color</key><string>red</string><key>unknown</key><integer>3</integer>"
            "<key>entitlements</key><dict><key>a</key><true/><key>b</key><string>s</string>"
            "<key>c</key><array><string>x</string><string>y</string></array></dict>")));
    const auto capabilities = AvailableCapability::load(path);
    ASSERT_EQ(capabilities.size(), 2u);
    EXPECT_EQ(capabilities[0].key, "camera");
    EXPECT_EQ(capabilities[0].name, "Name");
    EXPECT_EQ(capabilities[0].description, "Gives");
    EXPECT_EQ(capabilities[0].usageDescription, "Why");
    EXPECT_EQ(capabilities[0].icon, "camera.fill");
    EXPECT_EQ(capabilities[0].defaultMessage, "Default");
    EXPECT_EQ(capabilities[0].infoPlistKeys, std::vector<std::string> { "NSCameraUsageDescription" });
    // An absent optional field must decode to no value, not to an empty string or an empty map.
    EXPECT_EQ(capabilities[0].color, std::nullopt);
    EXPECT_EQ(capabilities[0].entitlements, std::nullopt);
    EXPECT_EQ(capabilities[1].color, "red");
    const std::map<std::string, EntitlementValue> entitlements { { "a", EntitlementValue::boolean(true) },
        { "b", EntitlementValue::string("s") }, { "c", EntitlementValue::array({ "x", "y" }) } };
    EXPECT_EQ(capabilities[1].entitlements, entitlements);
}

TEST(AvailableCapability, EveryLoadFailureGivesAnEmptyCatalogueAndOneLogEntry)
{
    // A row pairs a catalogue body with a fragment of the message it must log; matching a fragment
    // leaves the rest of the wording free.
    struct Case {
        const char* label;
        std::optional<std::string> body; // nothing: no file
        std::string logged;
    };
    // The rows fail at different stages: finding the file, recognising a property list, parsing
    // the XML, and decoding the values. In the infoPlistKeys row the first entry is valid and the
    // second is not, yet the expected result is still empty: one bad entry discards the whole
    // catalogue instead of being skipped.
    const std::vector<Case> cases {
        { "no resource", std::nullopt, "missing" },
        { "not a property list", "<html></html>", "not an XML property list" },
        { "malformed XML", "<plist><array><dict>", "does not decode" },
        { "root is not an array", "<plist><dict/></plist>", "does not decode" },
        { "missing infoPlistKeys", catalogue(entry("camera") + entry("contacts", "", false)), "infoPlistKeys" },
        { "name of the wrong type", catalogue("<dict><key>key</key><string>a</string><key>name</key><integer>1</integer></dict>"),
            "does not decode" },
        { "entitlement dictionary", catalogue(entry("camera", "<key>entitlements</key><dict><key>a</key><dict/></dict>")),
            "Expected Bool, String, or [String]" },
        { "entitlement number", catalogue(entry("camera", "<key>entitlements</key><dict><key>a</key><integer>1</integer></dict>")),
            "Expected Bool, String, or [String]" },
        { "entitlement mixed array",
            catalogue(entry("camera", "<key>entitlements</key><dict><key>a</key><array><string>x</string><true/></array></dict>")),
            "Expected Bool, String, or [String]" },
        { "date as text", catalogue(entry("camera", "<key>color</key><date>2020-01-01T00:00:00Z</date>")), "does not decode" },
        { "unknown element", catalogue("<widget/>"), "unknown element" },
        { "two roots", "<plist><array/><array/></plist>", "more than one root" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Stays without a value for the row that has no body, so load is given no path at all. A
        // path that leads to no file is a different failure with its own message, covered by the
        // next test.
        std::optional<std::filesystem::path> path;
        if (c.body)
            path = writePlist(*c.body);
        // A new capture for each row, started after the file is written, so the count of one below
        // belongs to this load alone.
        Logger::Capture capture;
        EXPECT_TRUE(AvailableCapability::load(path).empty());
        const auto records = capture.records();
        // An assertion and not an expectation, because the next lines index the first record and
        // must not run on an empty list.
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].level, Logger::Level::Error);
        EXPECT_EQ(records[0].category, "com.vorlix.AI");
        EXPECT_NE(records[0].message.find(c.logged), std::string::npos) << records[0].message;
    }
}

TEST(AvailableCapability, UnreadableFileGivesAnEmptyCatalogue)
{
    Logger::Capture capture;
    EXPECT_TRUE(AvailableCapability::load(test::temporaryRoot() / "absent.plist").empty());
    EXPECT_TRUE(capture.contains("cannot be read"));
    // On Linux a folder can be opened for reading and fails only once it is read, so this takes
    // another route to failure than the absent file above.
    EXPECT_TRUE(AvailableCapability::load(test::temporaryRoot()).empty()) << "a folder is not a catalogue";
}

TEST(EntitlementValue, DecodesBoolStringOrStringArrayAndReportsAnyOtherValue)
{
    const JSONDecoder decoder;
    EXPECT_EQ(decoder.decodeFromJSON<EntitlementValue>(JSON(true)), EntitlementValue::boolean(true));
    EXPECT_EQ(decoder.decodeFromJSON<EntitlementValue>(JSON("a")), EntitlementValue::string("a"));
    EXPECT_EQ(decoder.decodeFromJSON<EntitlementValue>(JSON::array({ "a", "b" })), EntitlementValue::array({ "a", "b" }));
    // An empty array has no element to show its type and is accepted as an array of no strings.
    EXPECT_EQ(decoder.decodeFromJSON<EntitlementValue>(JSON::array()), EntitlementValue::array({}));
    // Equality takes in the order of the elements and, on the next line, the kind of value: the
    // text "true" is not the boolean true.
    EXPECT_NE(EntitlementValue::array({ "a", "b" }), EntitlementValue::array({ "b", "a" }));
    EXPECT_NE(EntitlementValue::string("true"), EntitlementValue::boolean(true));
    EXPECT_EQ(EntitlementValue::array({ "a" }).plistValue(), JSON::array({ "a" }));
    EXPECT_EQ(EntitlementValue::boolean(false).plistValue(), JSON(false));

    // Numbers must not pass as booleans, and an array is refused when an element is not a string.
    // Each value is wrapped in a map under the key k, so the reported coding path has exactly one
    // element to count.
    for (const JSON& value : { JSON(1), JSON(1.5), JSON::object(), JSON::array({ 1 }) }) {
        try {
            (void)decoder.decodeFromJSON<std::map<std::string, EntitlementValue>>(JSON { { "k", value } });
            // Reached only when decoding returned without throwing; the dump tells which value was
            // wrongly accepted.
            ADD_FAILURE() << value.dump();
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.errorCase(), DecodingError::Case::typeMismatch);
            EXPECT_EQ(error.type(), "EntitlementValue");
            EXPECT_EQ(error.debugDescription(), "Expected Bool, String, or [String]");
            EXPECT_EQ(error.codingPath().size(), 1u);
        }
    }
}

TEST(AvailableCapability, TheShippedCatalogueIsReadOnceAndListsTheNineKeys)
{
    // Four asynchronous calls ask for the catalogue, possibly at the same moment, and each returns
    // the address it got. Equal addresses show that they share one object, which equal contents
    // would not.
    std::vector<std::future<const std::vector<AvailableCapability>*>> reads;
    for (int i = 0; i < 4; ++i)
        reads.push_back(std::async(std::launch::async, [] { return &AvailableCapability::all(); }));
    const auto* first = reads.front().get();
    for (std::size_t i = 1; i < reads.size(); ++i)
        EXPECT_EQ(reads[i].get(), first);

    const std::vector<std::string> keys { "location", "motion", "camera", "photo_library", "media_library", "microphone",
        "speech_recognition", "bluetooth", "contacts" };
    EXPECT_EQ(AvailableCapability::allKeys(), keys);
    // A fresh load of the same file must equal the shared catalogue. The key list checked just
    // before rules out two empty catalogues comparing equal.
    EXPECT_EQ(AvailableCapability::all(), AvailableCapability::load(BundleResources::url("Capabilities", "plist")));
    for (const auto& capability : AvailableCapability::all()) {
        EXPECT_FALSE(capability.name.empty());
        EXPECT_FALSE(capability.defaultMessage.empty());
        EXPECT_FALSE(capability.infoPlistKeys.empty()) << capability.key;
    }
    // The capability tool offers exactly these keys.
    EXPECT_EQ(CapabilityTool().inputSchema()["properties"]["key"]["enum"], JSON(keys));
}

TEST(AvailableCapability, LookupFindsTheFirstExactKey)
{
    EXPECT_EQ(AvailableCapability::lookup("camera")->key, "camera");
    EXPECT_EQ(AvailableCapability::lookup("Camera"), std::nullopt);
    EXPECT_EQ(AvailableCapability::lookup(""), std::nullopt);

    // load keeps both entries with the same key, in file order. The colour tells them apart: the
    // first has none, so finding none at index 0 shows that the order was kept.
    const auto twice
        = AvailableCapability::load(writePlist(catalogue(entry("camera") + entry("camera", "<key>color</key><string>red</string>"))));
    ASSERT_EQ(twice.size(), 2u);
    EXPECT_EQ(twice[0].color, std::nullopt);
}

TEST(BundleResources, FindsOnlyExistingFilesInTheChosenFolder)
{
    // Holds because the constant at the top of the file set the variable to this same folder.
    EXPECT_EQ(BundleResources::folder(), std::filesystem::path(VORLIX_TEST_RESOURCES_DIR));
    EXPECT_TRUE(BundleResources::url("Capabilities", "plist").has_value());
    EXPECT_EQ(BundleResources::url("Absent", "plist"), std::nullopt);
}

TEST(AISnapshotContent, ComparesAllFourFields)
{
    AISnapshotContent a { "code", "name", std::nullopt, {} };
    AISnapshotContent b = a;
    EXPECT_EQ(a, b);
    b.iconSymbol = "star";
    EXPECT_NE(a, b);
    // Resets the copy, so that the enabled capability is the only difference in the next
    // comparison.
    b = a;
    b.capabilities.enable("camera", "m");
    EXPECT_NE(a, b);
    // The extra parentheses keep the macro from taking the commas inside the braces as argument
    // separators.
    EXPECT_EQ((AIInstructions { "g", "p" }), (AIInstructions { "g", "p" }));
    EXPECT_NE((AIInstructions { "g", "p" }), (AIInstructions { "g", "q" }));
}
