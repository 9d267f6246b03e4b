/*
 * Decodes, encodes, compares and builds ClassicProject records, and checks their colour views and
 * data folders. A cached record with every key is the base: helpers rewrite its text to add,
 * replace or drop a member, and the result is decoded again. A second project, built from fields
 * with empty colours, serves the tests on copying and colour fallback. The folder tests depend on
 * the HOME environment variable and on the file system.
 */
#include "Service/Classic/ClassicProject.h"

#include "Support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace vorlix;

namespace {

// Every key, in the record's key order, as the project cache writes it (dates as numbers).
const std::string fullProject = R"({"id":"AbC","name":"Demo","kind":"learn","icon_symbol":"star.fill",)"
                                R"("accent_color":"#A1B2C3","foreground_color":"white","background_color":"",)"
                                R"("version":"1.0","instructions":"Be kind","public_url":"https:\/\/example.com\/p\/AbC",)"
                                R"("remix_source_project_id":"Src","min_os_version":"17.0",)"
                                R"("capabilities":{"camera":{"message":"Scan codes"}},)"
                                R"("app_icon":{"media_type":"image\/png","data":"iVBORw=="},)"
                                R"("created_at":700000000,"updated_at":700000100.5,)"
                                R"("current_commit_id":"C2","rollback_commit_id":"C1"})";

// The refusal test treats each fixture key outside this list as required, so a new optional field
// must be added here as well as to the fixture.
const char* const optionalKeys[] = { "public_url", "remix_source_project_id", "app_icon", "current_commit_id", "rollback_commit_id" };

// Uses the default decoder, not the service one, because the cache stores dates as numbers.
ClassicProject decodeProject(const std::string& text)
{
    return JSONDecoder().decode<ClassicProject>(text);
}

// Replaces the member if the key exists and adds it otherwise. A null value stays in the text as
// null, which differs from removing the key.
std::string withMember(const std::string& text, const std::string& key, const JSON& value)
{
    JSON object = JSON::parse(text);
    object[key] = value;
    return object.dump();
}

std::string withoutMember(const std::string& text, const std::string& key)
{
    JSON object = JSON::parse(text);
    object.erase(key);
    return object.dump();
}

// The three empty strings after the symbol are the colours; none parses as a colour, so the views
// must fall back.
ClassicProject madeProject()
{
    return ClassicProject(ClassicProject::ID("abc"), "Demo", "star.fill", "", "", "", "1.0", "", "17.0", ProjectCapabilities {},
        ClassicProject::ProjectKind::app, std::nullopt, std::nullopt, Date { 1 }, Date { 2 }, std::nullopt, std::nullopt);
}

} // namespace

TEST(ClassicProject, RoundTripsEveryKeyInKeyOrder)
{
    const ClassicProject project = decodeProject(fullProject);
    EXPECT_EQ(project.id.base, "AbC");
    EXPECT_EQ(project.kind, ClassicProject::ProjectKind::learn);
    EXPECT_EQ(project.accentColor, "#A1B2C3");
    EXPECT_EQ(project.backgroundColor, "");
    EXPECT_EQ(project.publicURL, QUrl("https://example.com/p/AbC"));
    EXPECT_EQ(project.remixSourceProjectID->base, "Src");
    EXPECT_EQ(project.capabilities.message("camera"), "Scan codes");
    ASSERT_TRUE(project.appIcon);
    EXPECT_EQ(project.createdAt, Date { 700000000 });
    EXPECT_EQ(project.currentCommitID->base, "C2");
    // The texts must be identical, including the escaped slashes, the whole-number date without a
    // decimal point and the .5 of the other.
    EXPECT_EQ(JSONEncoder().encode(project), fullProject);
}

TEST(ClassicProject, LeavesAbsentOptionalsOutAndReadsNullAsAbsent)
{
    // Both start from the full text: one loses the five optional keys, the other keeps them with
    // null values.
    std::string minimal = fullProject;
    std::string nulled = fullProject;
    for (const char* key : optionalKeys) {
        minimal = withoutMember(minimal, key);
        nulled = withMember(nulled, key, nullptr);
    }
    const ClassicProject project = decodeProject(minimal);
    EXPECT_FALSE(project.appIcon);
    EXPECT_FALSE(project.publicURL);
    EXPECT_FALSE(project.remixSourceProjectID);
    EXPECT_FALSE(project.currentCommitID);
    EXPECT_FALSE(project.rollbackCommitID);
    EXPECT_EQ(decodeProject(nulled), project);

    const JSON written = JSON::parse(JSONEncoder().encode(project));
    // The 18 keys of the full record less the 5 optional ones leave 13, so no null placeholders
    // are written.
    EXPECT_EQ(written.size(), 13u);
    EXPECT_EQ(written, JSON::parse(minimal));

    // Building the object from last member to first reverses the key order in the dumped text;
    // decoding must go by key, not by position.
    JSON reordered = JSON::parse(minimal);
    JSON reversed = JSON::object();
    for (auto it = reordered.rbegin(); it != reordered.rend(); ++it)
        reversed[it.key()] = it.value();
    EXPECT_EQ(decodeProject(reversed.dump()), project);
}

TEST(ClassicProject, RefusesMissingNullOrMistypedRequiredValues)
{
    using Kind = DecodingError::Case;
    // A wrong type gives typeMismatch, while text of the right type with an unusable value gives
    // dataCorrupted. An optional field is still checked when present: an empty public_url is an
    // error, not an absent address. The ISO date fails because this decoder expects a number.
    const std::tuple<const char*, JSON, Kind> cases[] = {
        { "capabilities", nullptr, Kind::valueNotFound },
        { "capabilities", "camera", Kind::typeMismatch },
        { "capabilities", JSON { { "camera", "yes" } }, Kind::typeMismatch },
        { "kind", "Learn", Kind::dataCorrupted },
        { "kind", "game", Kind::dataCorrupted },
        { "name", 5, Kind::typeMismatch },
        { "id", JSON::object(), Kind::typeMismatch },
        { "public_url", "", Kind::dataCorrupted },
        { "created_at", "2024-01-01T00:00:00Z", Kind::typeMismatch },
        { "app_icon", JSON { { "media_type", "image/gif" }, { "data", "" } }, Kind::dataCorrupted },
    };
    for (const auto& [key, value, kind] : cases) {
        SCOPED_TRACE(std::string(key) + " = " + value.dump());
        try {
            decodeProject(withMember(fullProject, key, value));
            ADD_FAILURE() << "decoded";
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.errorCase(), kind);
        }
    }
    // Kept in a named variable because items() refers to the object it iterates over and must not
    // outlive it.
    const JSON full = JSON::parse(fullProject);
    for (const auto& [key, value] : full.items()) {
        // The key is a std::string, so the search compares characters and not pointers.
        if (std::find(std::begin(optionalKeys), std::end(optionalKeys), key) != std::end(optionalKeys))
            continue;
        SCOPED_TRACE(key);
        EXPECT_THROW(decodeProject(withoutMember(fullProject, key)), DecodingError);
    }
    // Empty capabilities are valid, though a missing key or null is refused.
    EXPECT_TRUE(decodeProject(withMember(fullProject, "capabilities", JSON::object())).capabilities.dictionary.empty());
}

TEST(ClassicProject, ComparesEveryFieldAndIdentifiersByExactText)
{
    const ClassicProject project = decodeProject(fullProject);
    ClassicProject later = project;
    // A difference of one second in a single field is enough to make two projects unequal.
    later.updatedAt = later.updatedAt.addingTimeInterval(1);
    EXPECT_NE(later, project);
    // "abc" and "AbC" differ in letter case alone, so identifiers are not folded before comparing.
    EXPECT_NE(decodeProject(withMember(fullProject, "id", "abc")), project);
    EXPECT_NE(ClassicProject::ID("abc"), ClassicProject::ID("ABC"));
}

TEST(ClassicProject, MadeFromFieldsWithoutAnIconUntilACopyGetsOne)
{
    const ClassicProject made = madeProject();
    EXPECT_FALSE(made.appIcon);
    ClassicProject copy = made;
    // The constructor takes no icon, so one is borrowed from the decoded fixture. Setting it on
    // the copy must leave the source project without one.
    copy.appIcon = decodeProject(fullProject).appIcon;
    EXPECT_FALSE(made.appIcon);
    EXPECT_NE(copy, made);
    EXPECT_EQ(made.projectReference(), ProjectReference(ClassicProject::ID("abc")));
}

TEST(ClassicProject, ColourViewsFallBackPerFieldWhileTheIconKeepsTheTexts)
{
    ClassicProject project = madeProject();
    // Each field has its own fallback: blue for the accent, white for the foreground and
    // accentColor for the background.
    EXPECT_EQ(project.accentProjectColor(), ProjectColor::named(ProjectColor::NamedColor::blue));
    EXPECT_EQ(project.foregroundProjectColor(), ProjectColor::named(ProjectColor::NamedColor::white));
    EXPECT_EQ(project.backgroundProjectColor(), ProjectColor::named(ProjectColor::NamedColor::accentColor));
    // The icon configuration carries the stored text through, so an empty accent stays empty here
    // although its view reports blue.
    const SymbolAppIconConfiguration icon = project.iconConfiguration();
    EXPECT_EQ(icon.iconSymbol, "star.fill");
    EXPECT_EQ(icon.accentColor, "");

    // "Red" doesn't match the named colour red because of its capital, so the view still gives
    // blue.
    project.accentColor = "Red";
    EXPECT_EQ(project.accentProjectColor(), ProjectColor::named(ProjectColor::NamedColor::blue));
    // Setters store text in the stored fields: a named colour as its name, a hex colour as given.
    project.setAccentProjectColor(ProjectColor::named(ProjectColor::NamedColor::red));
    project.setForegroundProjectColor(ProjectColor::hex("#00ff00"));
    project.setBackgroundProjectColor(ProjectColor::named(ProjectColor::NamedColor::accentColor));
    EXPECT_EQ(project.accentColor, "red");
    EXPECT_EQ(project.foregroundColor, "#00ff00");
    EXPECT_EQ(project.backgroundColor, "accentColor");
    EXPECT_EQ(project.iconConfiguration().foregroundColor, "#00ff00");
}

TEST(ClassicProject, DataFoldersLieInsideDocumentsAndNeedASingleComponentIdentifier)
{
    // HOME must be set, since std::getenv returns null otherwise and a path can't be built from
    // that.
    const auto documents = std::filesystem::path(std::getenv("HOME")) / "Documents";
    EXPECT_EQ(ClassicProject::dataFolderURL(ClassicProject::ID("abc")), documents / "Data" / "abc");
    EXPECT_EQ(ClassicProject::newProjectDataFolderURL(), documents / "Data" / "New");
    // Asking for the paths must leave Documents in place but must not create Data inside it.
    EXPECT_TRUE(std::filesystem::is_directory(documents));
    EXPECT_FALSE(std::filesystem::exists(documents / "Data"));

    // Joined unchecked, "../../etc" would climb from Documents/Data to etc in the home folder, and
    // an absolute "/abs" would replace the whole path. The empty and dot names identify no folder
    // of their own. Such identifiers yield no folder at all.
    for (const char* id : { "", ".", "..", "a/b", "../../etc", "/abs" }) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(ClassicProject::dataFolderURL(ClassicProject::ID(id)));
    }
}

TEST(ClassicProject, DataFoldersAreNoneWithoutADocumentsFolder)
{
    // A home that is a plain file leaves no place for Documents.
    const auto home = test::temporaryRoot() / "home-file";
    // The temporary stream closes at the end of this statement, so the file exists before HOME is
    // pointed at it.
    std::ofstream(home) << "not a folder";
    ::setenv("HOME", home.c_str(), 1);
    EXPECT_FALSE(ClassicProject::dataFolderURL(ClassicProject::ID("abc")));
    EXPECT_FALSE(ClassicProject::newProjectDataFolderURL());
}
