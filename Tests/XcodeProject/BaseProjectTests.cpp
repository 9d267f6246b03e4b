/*
 * Checks how a base project turns its platforms, features, icon and colour into the "Project.json"
 * description and the asset catalog. Some tests write a project into a temporary folder and read
 * the files back, while others compare the description in memory, mostly against tables of cases.
 * The smaller steps are also tested alone: compaction of the JSON, colour sets, icon platform
 * names and the choice of the icon input. The `project` helper keeps the name, version and
 * identifier fixed, so that a difference between two descriptions comes from the platforms, icon
 * or features passed in.
 */
#include "GeneratorFixture.h"

#include "Base/JSON/JSONCodec.h"
#include "BuildPipeline/Build/BuildProject.h"
#include "Support/TemporaryHome.h"
#include "XcodeProject/Assets/AssetCatalog.h"
#include "XcodeProject/BaseProject/BaseProject.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vorlix {
namespace {

namespace fs = std::filesystem;
using test::readJSON;
using test::readText;

// The name has a space in it, and the expected target names keep it: the watch target is "My App
// Watch", while the widget target is "My AppWidget", without a second space. The project has no
// files of its own.
BaseProject project(SupportedPlatforms platforms, std::optional<BaseProject::AppIconSource> icon, SystemAdditions additions = {})
{
    return BaseProject("My App", std::nullopt, "1.0", "1", "app.vorlix.new.Proj-1", {}, "26.0", std::move(icon), "blue", {}, platforms, additions);
}

// Searches the value depth first and stops at the first empty object or list. The key is passed
// down so that a member named "UILaunchScreen" is skipped with everything below it. List elements
// are visited without a key, so they get no such exception. Null and empty strings are not
// containers and don't count.
bool holdsEmptyContainer(const JSON& value, const std::string& key = {})
{
    if (key == "UILaunchScreen")
        return false;
    if ((value.is_object() || value.is_array()) && value.empty())
        return true;
    if (value.is_object())
        for (const auto& [name, member] : value.items())
            if (holdsEmptyContainer(member, name))
                return true;
    if (value.is_array())
        for (const auto& element : value)
            if (holdsEmptyContainer(element))
                return true;
    return false;
}

TEST(BaseProject, APNGProjectForIPhoneAndWatchGetsItsDescriptionCatalogAndIcon)
{
    const auto folder = test::temporaryRoot() / "p";
    // The test makes the folder itself before `write` is called; the folders below it, such as
    // App, are left to `write`.
    fs::create_directories(folder);
    const Data png { 0x89, 'P', 'N', 'G', 1, 2, 3 };
    project(SupportedPlatforms(true, false, false, true), BaseProject::AppIconSource::png(png)).write(folder);

    const auto description = readJSON(folder / "Project.json");
    // Without an argument the description is named "Project", not after the app; the app's name
    // shows up as the target's name instead.
    EXPECT_EQ(description["name"], "Project");
    const auto& app = description["targets"]["My App"];
    EXPECT_EQ(app["type"], "application");
    EXPECT_EQ(app["platform"], "iOS");
    EXPECT_EQ(app["deploymentTarget"], "26.0");
    EXPECT_EQ(app["sources"], JSON::array({ "App" }));
    EXPECT_EQ(app["settings"]["base"]["PRODUCT_BUNDLE_IDENTIFIER"], "app.vorlix.new.Proj-1");
    // The family holds the iPhone alone. The watch has its own target and adds no number here.
    EXPECT_EQ(app["settings"]["base"]["TARGETED_DEVICE_FAMILY"], "1");
    EXPECT_EQ(app["info"]["path"], "App/Info.plist");
    EXPECT_EQ(app["info"]["properties"]["CFBundleDisplayName"], "My App");
    EXPECT_EQ(app["info"]["properties"]["UILaunchScreen"], JSON::object());
    const auto& watch = description["targets"]["My App Watch"];
    EXPECT_EQ(watch["platform"], "watchOS");
    // The watch target takes the catalog from the app's folder, so both targets share one set of
    // icon and accent colour.
    EXPECT_EQ(watch["sources"], JSON::array({ "Watch", "App/Assets.xcassets" }));
    // The watch identifier extends the app's identifier, and the companion key below has to name
    // the app's own identifier exactly, because the system pairs the two apps by it.
    EXPECT_EQ(watch["settings"]["base"]["PRODUCT_BUNDLE_IDENTIFIER"], "app.vorlix.new.Proj-1.watchkitapp");
    EXPECT_EQ(watch["info"]["properties"]["WKCompanionAppBundleIdentifier"], "app.vorlix.new.Proj-1");
    EXPECT_FALSE(holdsEmptyContainer(description)) << description.dump();
    // A line break followed by two spaces occurs only if the JSON is indented; the compact form
    // has no line breaks between members.
    EXPECT_TRUE(readText(folder / "Project.json").find("\n  ") != std::string::npos) << "pretty printed";

    const auto catalog = folder / "App" / "Assets.xcassets";
    EXPECT_EQ(readJSON(catalog / "Contents.json"), JSONDecoder::parse(R"({"info":{"author":"xcode","version":1}})"));
    // One image file serves both platforms: the two entries differ in their platform and name the
    // same "Icon.png".
    EXPECT_EQ(readJSON(catalog / "AppIcon.appiconset" / "Contents.json"),
        JSONDecoder::parse(R"({"images":[{"filename":"Icon.png","idiom":"universal","platform":"ios","size":"1024x1024"},
            {"filename":"Icon.png","idiom":"universal","platform":"watchos","size":"1024x1024"}],"info":{"author":"xcode","version":1}})"));
    EXPECT_EQ(readText(catalog / "AppIcon.appiconset" / "Icon.png"), std::string(png.begin(), png.end()));
    EXPECT_EQ(readJSON(catalog / "AccentColor.colorset" / "Contents.json"),
        JSONDecoder::parse(R"({"colors":[{"color":{"platform":"universal","reference":"systemBlueColor"},"idiom":"universal"}],
            "info":{"author":"xcode","version":1}})"));
    EXPECT_FALSE(fs::exists(folder / "AppIcon.icon"));
}

TEST(BaseProject, TheTargetsFollowThePlatformsAndFeatures)
{
    // With the watch as the only platform there is no separate watch target. The main target "My
    // App" becomes the watch app itself and is marked as watch only.
    const auto watchOnly = project(SupportedPlatforms(false, false, false, true), std::nullopt).projectDescription();
    ASSERT_EQ(watchOnly["targets"].size(), 1u);
    const auto& watchApp = watchOnly["targets"]["My App"];
    EXPECT_EQ(watchApp["platform"], "watchOS");
    EXPECT_EQ(watchApp["info"]["properties"]["WKWatchOnly"], true);
    EXPECT_FALSE(watchApp["settings"]["base"].contains("TARGETED_DEVICE_FAMILY"));
    EXPECT_FALSE(watchApp["info"]["properties"].contains("UILaunchScreen"));

    SystemAdditions widgets;
    widgets.widgets = true;
    const auto mac = project(SupportedPlatforms(false, false, true, false), std::nullopt, widgets).projectDescription();
    const auto& macApp = mac["targets"]["My App"];
    EXPECT_EQ(macApp["platform"], "macOS");
    EXPECT_EQ(macApp["entitlements"]["properties"]["com.apple.security.app-sandbox"], true);
    // The widget target must be listed as a dependency of the app, so that building the app builds
    // the widget with it.
    EXPECT_EQ(macApp["dependencies"], JSONDecoder::parse(R"([{"target":"My AppWidget"}])"));
    EXPECT_EQ(mac["targets"]["My AppWidget"]["settings"]["base"]["PRODUCT_BUNDLE_IDENTIFIER"], "app.vorlix.new.Proj-1.widget");

    // A mix of iPhone, iPad and Mac gives one target with platform "auto" and a list of
    // destinations. iPhone and iPad share the single "iOS" destination and are told apart by the
    // device family "1,2". Unlike the Mac-only app above, this target has no sandbox entitlement.
    const auto universal = project(SupportedPlatforms(true, true, true, false), std::nullopt).projectDescription();
    const auto& universalApp = universal["targets"]["My App"];
    EXPECT_EQ(universalApp["platform"], "auto");
    EXPECT_EQ(universalApp["supportedDestinations"], JSON::array({ "iOS", "macOS" }));
    EXPECT_EQ(universalApp["settings"]["base"]["TARGETED_DEVICE_FAMILY"], "1,2");
    EXPECT_FALSE(universalApp.contains("entitlements"));
}

// Which targets each set of platforms and features gives, and how the app target is set up.
TEST(BaseProject, EachBaseProjectGetsItsTargets)
{
    SystemAdditions widgets;
    widgets.widgets = true;
    const JSON orientations = JSON::array({ "UIInterfaceOrientationPortrait", "UIInterfaceOrientationPortraitUpsideDown",
        "UIInterfaceOrientationLandscapeLeft", "UIInterfaceOrientationLandscapeRight" });
    const JSON none; // the member is absent
    // One row for each combination, with the expected value of every checked member. A row that
    // uses `none` demands that the member is missing, since `member` below returns null for a
    // missing path. Target names are listed in sorted order because the test sorts the names it
    // finds. In the row for watchOS alone, the widgets asked for give no target and no dependency.
    const struct {
        const char* what;
        SupportedPlatforms platforms;
        SystemAdditions additions;
        std::vector<std::string> targets;
        JSON platform;
        JSON destinations;
        JSON family;
        JSON orientations;
        JSON entitlements;
        JSON dependencies;
        JSON watchOnly;
    } cases[] = {
        { "iPhone and iPad", SupportedPlatforms(true, true, false, false), {}, { "My App" }, "iOS", none, "1,2", orientations, none, none,
            none },
        { "iPhone and Mac", SupportedPlatforms(true, false, true, false), {}, { "My App" }, "auto", JSON::array({ "iOS", "macOS" }), "1",
            orientations, none, none, none },
        { "Mac only with widgets", SupportedPlatforms(false, false, true, false), widgets, { "My App", "My AppWidget" }, "macOS", none,
            none, none, JSON { { "com.apple.security.app-sandbox", true } }, JSONDecoder::parse(R"([{"target":"My AppWidget"}])"), none },
        { "iPhone with widgets", SupportedPlatforms(true, false, false, false), widgets, { "My App", "My AppWidget" }, "iOS", none, "1",
            orientations, none, JSONDecoder::parse(R"([{"target":"My AppWidget"}])"), none },
        { "watchOS only, widgets asked for", SupportedPlatforms(false, false, false, true), widgets, { "My App" }, "watchOS", none, none,
            none, none, none, true },
        { "watch with iPhone", SupportedPlatforms(true, false, false, true), {}, { "My App", "My App Watch" }, "iOS", none, "1",
            orientations, none, none, none },
    };
    // Follows the keys one level at a time and returns a copy of what it finds, or null as soon as
    // a level is no object or lacks the key. The key is tested before it is used because reading a
    // missing key from a const JSON object is not allowed. A table value of null therefore matches
    // an absent member.
    const auto member = [](const JSON& object, std::initializer_list<const char*> path) {
        const JSON* at = &object;
        for (const char* key : path) {
            if (!at->is_object() || !at->contains(key))
                return JSON();
            at = &(*at)[key];
        }
        return *at;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto description = project(c.platforms, std::nullopt, c.additions).projectDescription();
        std::vector<std::string> names;
        for (const auto& [name, target] : description["targets"].items())
            names.push_back(name);
        // Sorting removes any dependence on the order in which the JSON yields its members. "My
        // App" comes before "My AppWidget" because it is a prefix of it.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.targets);
        const auto& app = description["targets"]["My App"];
        EXPECT_EQ(app["type"], "application");
        EXPECT_EQ(member(app, { "platform" }), c.platform);
        EXPECT_EQ(member(app, { "supportedDestinations" }), c.destinations);
        EXPECT_EQ(member(app, { "settings", "base", "TARGETED_DEVICE_FAMILY" }), c.family);
        EXPECT_EQ(member(app, { "info", "properties", "UISupportedInterfaceOrientations" }), c.orientations);
        // The launch screen goes with the orientations: a row that expects orientations expects an
        // empty launch screen object too, and a row without them expects neither.
        EXPECT_EQ(member(app, { "info", "properties", "UILaunchScreen" }), c.orientations.is_null() ? none : JSON::object());
        EXPECT_EQ(member(app, { "entitlements", "properties" }), c.entitlements);
        // The entitlements file is named after the target and is mentioned only where there are
        // entitlements to put into it.
        EXPECT_EQ(member(app, { "entitlements", "path" }), c.entitlements.is_null() ? none : JSON("App/My App.entitlements"));
        EXPECT_EQ(member(app, { "dependencies" }), c.dependencies);
        EXPECT_EQ(member(app, { "info", "properties", "WKWatchOnly" }), c.watchOnly);
        // Both watch keys are compared with the same column, so they have to appear together and
        // be missing together.
        EXPECT_EQ(member(app, { "info", "properties", "WKApplication" }), c.watchOnly);
        EXPECT_EQ(app["info"]["path"], "App/Info.plist");
    }
    // Named after the project where no app folder is given.
    const auto named = project(SupportedPlatforms(false, false, true, false), std::nullopt, widgets).projectDescription("My App");
    // The folder passed in replaces "App" at the start of both paths. The file name "My
    // App.entitlements" comes from the target and is the same either way.
    EXPECT_EQ(named["targets"]["My App"]["info"]["path"], "My App/Info.plist");
    EXPECT_EQ(named["targets"]["My App"]["entitlements"]["path"], "My App/My App.entitlements");
}

// What "Project.json" holds: no empty objects or lists of objects, whatever depth, except
// the launch screen, which must stay an empty object.
TEST(BaseProject, CompactionDropsEmptyObjectsAndListsOfObjectsButKeepsTheLaunchScreen)
{
    // In the first row "c" shrinks from the inside: {"d":{}} loses "d" and becomes empty, both
    // elements go, and then the list goes too. "f" keeps its empty object because it also holds a
    // number and so is no list of objects. The values 0, false and "" are not empty containers and
    // stay. The launch screen keeps its parents "h" and "i" alive. In the fourth row the removal
    // climbs from "c" through "b" and "a" until nothing is left.
    const struct {
        const char* input;
        const char* compacted; // nullptr: nothing remains
    } cases[] = {
        { R"({"a":{},"b":[],"c":[{},{"d":{}}],"e":["x"],"f":[1,{}],"g":{"UILaunchScreen":{}},"h":{"i":{"UILaunchScreen":{}}},"j":0,"k":false,"l":""})",
            R"({"e":["x"],"f":[1,{}],"g":{"UILaunchScreen":{}},"h":{"i":{"UILaunchScreen":{}}},"j":0,"k":false,"l":""})" },
        { R"({"c":[{"x":1},{},{"y":{}}]})", R"({"c":[{"x":1}]})" },
        { R"({"UILaunchScreen":{"UIColorName":""}})", R"({"UILaunchScreen":{"UIColorName":""}})" },
        { R"({"a":{"b":{"c":[]}}})", nullptr },
        { R"({})", nullptr },
    };
    for (const auto& c : cases) {
        const auto compacted = compactProjectJSON(JSONDecoder::parse(c.input));
        // A null text in the table means that no value may come back. The loop moves on here,
        // because the null pointer can't be parsed as JSON below.
        if (!c.compacted) {
            EXPECT_FALSE(compacted) << c.input;
            continue;
        }
        ASSERT_TRUE(compacted) << c.input;
        // Both sides are parsed again from text into the same JSON type, so spacing and the order
        // of members play no part in the comparison.
        EXPECT_EQ(nlohmann::json::parse(compacted->dump()), nlohmann::json::parse(c.compacted)) << c.input;
    }
}

TEST(BaseProject, TheWatchAppListsTheIconBundleOnlyForAnIconComposerIconAndAnEmptyVersionIsOnePointZero)
{
    const SupportedPlatforms watchWithPhone(true, false, false, true);
    // A single byte is enough as icon data, since the description depends on the kind of icon and
    // not on its contents.
    const auto composer = project(watchWithPhone, BaseProject::AppIconSource::iconComposer({ 1 })).projectDescription();
    EXPECT_EQ(composer["targets"]["My App Watch"]["sources"], JSON::array({ "Watch", "App/Assets.xcassets", "AppIcon.icon" }));
    const auto png = project(watchWithPhone, BaseProject::AppIconSource::png({ 1 })).projectDescription();
    EXPECT_EQ(png["targets"]["My App Watch"]["sources"], JSON::array({ "Watch", "App/Assets.xcassets" }));

    // The version is the empty third argument. It must be replaced in both places that carry it,
    // the Info.plist properties and the build settings, so that the two agree.
    const auto unversioned = BaseProject("A", std::nullopt, "", "1", "b", {}, "26.0", std::nullopt, std::nullopt, {},
        SupportedPlatforms(true, false, false, false), {})
                                 .projectDescription();
    EXPECT_EQ(unversioned["targets"]["A"]["info"]["properties"]["CFBundleShortVersionString"], "1.0");
    EXPECT_EQ(unversioned["targets"]["A"]["settings"]["base"]["MARKETING_VERSION"], "1.0");
}

TEST(BaseProject, AccentColorTextsMakeTheirColorSets)
{
    // Builds the expected colour entry. The components are texts such as "0x1a", not numbers, and
    // alpha is the text "1.000".
    const auto hex = [](std::string r, std::string g, std::string b) {
        return JSON { { "color-space", "extended-srgb" }, { "components", JSON { { "alpha", "1.000" }, { "blue", b }, { "green", g }, { "red", r } } } };
    };
    const auto system = [](std::string reference) { return JSON { { "platform", "universal" }, { "reference", reference } }; };
    // A text with # needs six characters after it, which are cut into pairs: "#1a2b3c" gives 0x1a
    // for red, 0x2b for green and 0x3c for blue. The characters are carried over as they are, so
    // "#GGHHII" also gives a set. A colour name becomes a reference to the system colour, as
    // "purple" does to "systemPurpleColor".
    const struct {
        std::string text;
        std::optional<JSON> color;
    } cases[] = {
        { "#1a2b3c", hex("0x1a", "0x2b", "0x3c") },
        { "#GGHHII", hex("0xGG", "0xHH", "0xII") },
        { "#12345", std::nullopt },
        { "#1234567", std::nullopt },
        { "purple", system("systemPurpleColor") },
        { "indigo", system("systemIndigoColor") },
    };
    for (const auto& c : cases) {
        const auto set = ColorSetContents::make(c.text);
        // An ASSERT, because the lines below read both optionals: once they agree, leaving the
        // loop early for an empty `set` also covers an empty expected colour.
        ASSERT_EQ(set.has_value(), c.color.has_value()) << c.text;
        if (!set)
            continue;
        ASSERT_EQ(set->json()["colors"].size(), 1u);
        EXPECT_EQ(set->json()["colors"][0]["color"], *c.color) << c.text;
        EXPECT_EQ(set->json()["colors"][0]["idiom"], "universal");
    }
    // The default set still has one entry, with an idiom but without a colour.
    EXPECT_EQ(ColorSetContents::defaultAccentColor().json(), JSONDecoder::parse(R"({"colors":[{"idiom":"universal"}],"info":{"author":"xcode","version":1}})"));

    // A colour that gives none is written as the default set.
    const auto folder = test::temporaryRoot() / "p";
    fs::create_directories(folder);
    BaseProject("A", std::nullopt, "1.0", "1", "b", {}, "26.0", std::nullopt, "#12345", {}, SupportedPlatforms(true, false, false, false), {})
        .write(folder);
    EXPECT_EQ(readJSON(folder / "App" / "Assets.xcassets" / "AccentColor.colorset" / "Contents.json"), ColorSetContents::defaultAccentColor().json());
}

TEST(BaseProject, RewritingACatalogReplacesOnlyItsThreeContentsFiles)
{
    const auto folder = test::temporaryRoot() / "App";
    const auto catalog = folder / "Assets.xcassets";
    // The catalog is filled beforehand with a foreign colour set, an image and an old
    // Contents.json. AccentColor.colorset is left out, so the write has to make that folder.
    fs::create_directories(catalog / "Other.colorset");
    fs::create_directories(catalog / "AppIcon.appiconset");
    test::writeText(catalog / "Other.colorset" / "Contents.json", "kept");
    test::writeText(catalog / "AppIcon.appiconset" / "Icon.png", "image");
    test::writeText(catalog / "AppIcon.appiconset" / "Contents.json", "old");

    // "Icon.png" is passed as a name for Contents.json to refer to. No image data goes in, which
    // is why the image already in the folder must still be there afterwards.
    AssetCatalog { {}, AppIconContents("Icon.png", { "ios", "watchos" }), *ColorSetContents::make("#1a2b3c") }.write(folder);

    EXPECT_EQ(readText(catalog / "Other.colorset" / "Contents.json"), "kept");
    EXPECT_EQ(readText(catalog / "AppIcon.appiconset" / "Icon.png"), "image");
    const auto icons = readJSON(catalog / "AppIcon.appiconset" / "Contents.json");
    ASSERT_EQ(icons["images"].size(), 2u);
    EXPECT_EQ(icons["images"][0]["platform"], "ios");
    EXPECT_EQ(icons["images"][1]["platform"], "watchos");
    // The keys of every object in sorted order, as Xcode writes them.
    const auto colorText = readText(catalog / "AccentColor.colorset" / "Contents.json");
    // Collects where each key first occurs in the text, in the expected order. The quotes are part
    // of the search, so "color" doesn't match inside "colors" or "color-space". A missing key
    // gives npos, the largest value: in the middle it breaks the ascending order, and at the end
    // the check of the last position catches it.
    std::vector<std::size_t> at;
    for (const char* key : { "\"colors\"", "\"color\"", "\"color-space\"", "\"components\"", "\"alpha\"", "\"blue\"", "\"green\"", "\"red\"", "\"idiom\"", "\"info\"" })
        at.push_back(colorText.find(key));
    EXPECT_TRUE(std::is_sorted(at.begin(), at.end()) && at.back() != std::string::npos) << colorText;
}

TEST(BaseProject, IconPlatformNames)
{
    // The iPad alone is enough for "ios", and iPhone and iPad together give it once. No platform
    // at all still yields "ios", so the list is not empty in any of these cases. The names come in
    // the order ios, macos, watchos.
    const struct {
        SupportedPlatforms platforms;
        std::vector<std::string> names;
    } cases[] = {
        { SupportedPlatforms(false, false, true, false), { "macos" } },
        { SupportedPlatforms(false, false, false, false), { "ios" } },
        { SupportedPlatforms(false, true, false, true), { "ios", "watchos" } },
        { SupportedPlatforms(true, true, true, true), { "ios", "macos", "watchos" } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(appIconPlatforms(c.platforms), c.names);
}

TEST(BaseProject, TheIconInputIsTheServicesIconOrTheDrawingOfTheSymbol)
{
    const auto configuration = SymbolAppIconConfiguration::defaultConfiguration();
    // Without an uploaded icon the symbol is drawn. This result is kept as the value to compare
    // with for the JPEG case at the end.
    const auto drawn = BuildProject::appIconInput(std::nullopt, configuration);
    EXPECT_FALSE(drawn.isIconComposer());
    EXPECT_FALSE(drawn.data().empty());
    const Data bytes { 1, 2, 3 };
    EXPECT_EQ(BuildProject::appIconInput(AppIcon::make(AppIcon::MediaType::png, bytes), configuration), BaseProject::AppIconSource::png(bytes));
    EXPECT_EQ(BuildProject::appIconInput(AppIcon::make(AppIcon::MediaType::iconComposer, bytes), configuration),
        BaseProject::AppIconSource::iconComposer(bytes));
    // The three bytes are no JPEG, so the icon falls back to the drawing. The comparison relies on
    // the same configuration giving the same image bytes each time.
    EXPECT_EQ(BuildProject::appIconInput(AppIcon::make(AppIcon::MediaType::jpeg, bytes), configuration), drawn);
}

} // namespace
} // namespace vorlix
