/*
 * Pins down the rules of the project path type: how its text is normalised, split, compared, coded
 * as JSON and turned into a place on disk. Construction tidies separators, whereas decoding
 * refuses text that is not already tidy. Up to that point a path is only text, so "..", absolute
 * paths and paths with no file behind them are all allowed. Only resolving it beneath a project
 * folder looks at the disk, and there paths that lead outside or into a repository give no result.
 */
#include "ProjectProtocol/Protocol/ProjectFilePath.h"

#include "Base/JSON/JSONCoding.h"
#include "Support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <unordered_set>

namespace vorlix {
namespace {

ProjectFilePath path(const char* text)
{
    return ProjectFilePath(std::string_view(text));
}

std::string encoded(const ProjectFilePath& value)
{
    return JSONEncoder().encode(value);
}

ProjectFilePath decoded(std::string_view text)
{
    return JSONDecoder().decode<ProjectFilePath>(text);
}

TEST(ProjectFilePath, SeparatorsAreNormalisedOnConstruction)
{
    // Runs of separators shrink to one and a trailing one is dropped, so "a///b//" becomes "a/b".
    // A text of separators alone keeps one, since "/" and "" are different paths. Dot components
    // stay as written.
    const std::pair<const char*, const char*> cases[] = {
        { "a//b", "a/b" },
        { "a/b/", "a/b" },
        { "/", "/" },
        { "//", "/" },
        { "", "" },
        { "a///b//", "a/b" },
        { "./a", "./a" },
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(path(input).rawValue(), expected) << input;
    EXPECT_TRUE(ProjectFilePath::root().isRoot());
    // Both calls must give the same object, so the root is not built anew each time.
    EXPECT_EQ(&ProjectFilePath::root(), &ProjectFilePath::root());
}

TEST(ProjectFilePath, ParentAndComponents)
{
    // An empty optional means that the path has no such part, which differs from an empty text:
    // "name." has an extension, and it is "".
    struct Case {
        const char* path;
        std::optional<const char*> parent;
        std::optional<const char*> last;
        std::optional<const char*> extension;
        std::optional<const char*> stem;
    };
    // A top-level name has no parent, not the empty root, while "/a" has the parent "/". The last
    // dot splits off the extension unless it leads the name, so "archive.tar.gz" gives
    // "archive.tar" and "gz", but ".gitignore" is all stem.
    const Case cases[] = {
        { "", {}, {}, {}, {} },
        { "README.md", {}, "README.md", "md", "README" },
        { "Sources/App.swift", "Sources", "App.swift", "swift", "App" },
        { "a/b/c", "a/b", "c", {}, "c" },
        { "/a", "/", "a", {}, "a" },
        { "/", {}, {}, {}, {} },
        { "x/.gitignore", "x", ".gitignore", {}, ".gitignore" },
        { "x/..", "x", "..", {}, ".." },
        { "x/.", "x", ".", {}, "." },
        { "archive.tar.gz", {}, "archive.tar.gz", "gz", "archive.tar" },
        { "name.", {}, "name.", "", "name" },
        { "Assets.xcassets", {}, "Assets.xcassets", "xcassets", "Assets" },
    };
    // Turns the expected C strings into std::string, so that the comparison goes by their
    // characters and not by their addresses.
    const auto text = [](const auto& optional) { return optional ? std::optional<std::string>(*optional) : std::nullopt; };
    for (const Case& c : cases) {
        const ProjectFilePath p = path(c.path);
        EXPECT_EQ(p.parent() ? std::optional<std::string>(p.parent()->rawValue()) : std::nullopt, text(c.parent)) << c.path;
        EXPECT_EQ(p.lastComponent(), text(c.last)) << c.path;
        EXPECT_EQ(p.extension(), text(c.extension)) << c.path;
        EXPECT_EQ(p.stem(), text(c.stem)) << c.path;
    }
}

TEST(ProjectFilePath, DescendantTestGoesByComponents)
{
    struct Case {
        const char* path;
        const char* other;
        bool descendant;
    };
    // "SourcesOld/a" starts with the text "Sources" but not with that component, so a plain prefix
    // test would be wrong. A path is not its own descendant, and the empty root holds every other
    // path, absolute ones included.
    const Case cases[] = {
        { "Sources/App.swift", "Sources", true },
        { "Sources/App.swift", "", true },
        { "Sources", "Sources", false },
        { "SourcesOld/a", "Sources", false },
        { "", "", false },
        { "a/b/c", "a/b", true },
        { "a/b", "a/b/c", false },
        { "/a/b", "/a", true },
        { "a/b", "/a", false },
        { "/a", "", true },
    };
    for (const Case& c : cases)
        EXPECT_EQ(path(c.path).isDescendant(path(c.other)), c.descendant) << c.path << " in " << c.other;
}

// Order goes byte by byte over the whole text, not component by component. As '-' (45), '.' (46),
// '/' (47) and '0' (48) follow one another, "Sources-old/a" sorts before "Sources/a", and that
// before "Sources0".
TEST(ProjectFilePath, OrderIsTheWholeTextsOrder)
{
    EXPECT_LT(path("Zeta"), path("alpha"));
    EXPECT_LT(path("App.swift"), path("App/Main.swift"));
    EXPECT_LT(path("Sources-old/a"), path("Sources/a"));
    EXPECT_LT(path("Sources/a"), path("Sources0"));
    EXPECT_LT(path(""), path("a"));
    EXPECT_LE(path("a"), path("a"));
    EXPECT_GE(path("a"), path("a"));
    EXPECT_GT(path("b"), path("a"));
    // The bytes must compare as unsigned: as a signed char the first byte of "é" is -61 and would
    // sort before "z".
    EXPECT_LT(path("z"), path("\xC3\xA9")); // "é" after every ASCII letter
}

TEST(ProjectFilePath, EqualityAndHashingAreByBytes)
{
    // "a/" loses its separator on construction and so equals "a", while "A" stays apart: four
    // paths leave two members.
    std::unordered_set<ProjectFilePath> set { path("a"), path("A"), path("a"), path("a/") };
    EXPECT_EQ(set.size(), 2u);
    // "é" composed and decomposed are different files here.
    EXPECT_NE(path("\xC3\xA9"), path("e\xCC\x81"));
}

TEST(ProjectFilePath, TempFileNameAndDistinctNames)
{
    // Separators become underscores to give one flat file name; a leading one is dropped, so
    // "/a/b" gives "a_b" and not "_a_b".
    EXPECT_EQ(path("Sources/App/Main.swift").tempFileName(), "Sources_App_Main.swift");
    EXPECT_EQ(ProjectFilePath::root().tempFileName(), "");
    EXPECT_EQ(path("/a/b").tempFileName(), "a_b");
    // Names are last components, each kept once in order of first appearance. The root has none
    // and adds nothing.
    EXPECT_EQ(ProjectFilePath::distinctNames({ path("A/readme.md"), path("B/readme.md"), path(""), path("C") }),
        (std::vector<std::string> { "readme.md", "C" }));
}

TEST(ProjectFilePath, CodedAsTheNullTerminatedSignedBytesOfItsText)
{
    // Bytes above 127 are written as negative numbers: "é" is 195 and 169, which become 195 - 256
    // = -61 and 169 - 256 = -87. The closing zero is part of the list even for an empty path.
    const std::pair<const char*, const char*> cases[] = {
        { "", R"({"_storage":{"nullTerminatedStorage":[0]}})" },
        { "App.swift", R"({"_storage":{"nullTerminatedStorage":[65,112,112,46,115,119,105,102,116,0]}})" },
        { "\xC3\xA9", R"({"_storage":{"nullTerminatedStorage":[-61,-87,0]}})" },
        { "a/b", R"({"_storage":{"nullTerminatedStorage":[97,47,98,0]}})" },
        { "/", R"({"_storage":{"nullTerminatedStorage":[47,0]}})" },
    };
    for (const auto& [text, json] : cases) {
        EXPECT_EQ(encoded(path(text)), json) << text;
        EXPECT_EQ(decoded(json), path(text)) << text;
    }
    // Paths from peers keep their form, so the same text comes back.
    for (const char* text : { "../escape", "/etc/passwd", "a/../../b" })
        EXPECT_EQ(decoded(encoded(path(text))).rawValue(), text);
}

TEST(ProjectFilePath, RefusesStorageThatIsNotAPath)
{
    // The two texts tell two checks apart: the first is for the list of bytes, which must end in
    // its only zero, the second for separators that are not in normal form.
    const std::string systemString = "Encoding does not satisfy the invariants of SystemString";
    const std::string filePath = "Encoding does not satisfy the invariants of FilePath";
    struct Case {
        const char* name;
        const char* json;
        DecodingError::Case kind;
        // Left empty where only the kind of error is checked, not its text.
        std::string description = {};
    };
    // "a//b" and "a/" are refused here although the constructor would tidy them. 200 is a whole
    // number but exceeds 127, the largest signed byte, so it counts as corrupted data, while 1.5
    // and "a" are of the wrong type.
    const Case cases[] = {
        { "empty list", R"({"_storage":{"nullTerminatedStorage":[]}})", DecodingError::Case::dataCorrupted, systemString },
        { "unterminated", R"({"_storage":{"nullTerminatedStorage":[97]}})", DecodingError::Case::dataCorrupted, systemString },
        { "inner zero", R"({"_storage":{"nullTerminatedStorage":[97,0,98,0]}})", DecodingError::Case::dataCorrupted, systemString },
        { "repeated separator", R"({"_storage":{"nullTerminatedStorage":[97,47,47,98,0]}})", DecodingError::Case::dataCorrupted, filePath },
        { "trailing separator", R"({"_storage":{"nullTerminatedStorage":[97,47,0]}})", DecodingError::Case::dataCorrupted, filePath },
        { "byte beyond Int8", R"({"_storage":{"nullTerminatedStorage":[200,0]}})", DecodingError::Case::dataCorrupted },
        { "text element", R"({"_storage":{"nullTerminatedStorage":["a",0]}})", DecodingError::Case::typeMismatch },
        { "fraction", R"({"_storage":{"nullTerminatedStorage":[1.5,0]}})", DecodingError::Case::typeMismatch },
        { "plain string", R"("App.swift")", DecodingError::Case::typeMismatch },
        { "missing storage", R"({})", DecodingError::Case::keyNotFound },
        { "null", "null", DecodingError::Case::valueNotFound },
    };
    for (const Case& c : cases) {
        // Caught by hand because both the kind and the text of the error are checked; an exception
        // of another type leaves the loop and fails the test.
        try {
            (void)decoded(c.json);
            ADD_FAILURE() << c.name << ": decoded";
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.errorCase(), c.kind) << c.name << ": " << error.description();
            if (!c.description.empty()) {
                EXPECT_EQ(error.debugDescription(), c.description) << c.name;
            }
        }
    }
    // "/" alone is in normal form.
    EXPECT_EQ(decoded(R"({"_storage":{"nullTerminatedStorage":[47,0]}})").rawValue(), "/");
}

TEST(ProjectFilePath, ReachesTheDiskOnlyBeneathTheProjectFolder)
{
    const std::filesystem::path folder = test::temporaryRoot() / "Project";
    std::filesystem::create_directories(folder / "Sources");
    // A link inside the folder that leads out of it, so "Outside/passwd" looks harmless as text
    // and is caught only by following the link.
    std::filesystem::create_directory_symlink("/etc", folder / "Outside");
    // The temporary folder may itself be reached through links, so expected results start from its
    // resolved form.
    const auto resolvedFolder = std::filesystem::canonical(folder);

    // "App.swift" was never created: a path to a file that does not exist yet must resolve too.
    EXPECT_EQ(path("Sources/App.swift").resolvedBeneath(folder), resolvedFolder / "Sources/App.swift");
    EXPECT_EQ(ProjectFilePath::root().resolvedBeneath(folder), resolvedFolder);
    // "Sources/../../x" goes down one folder and up two, so it ends beside the project folder.
    for (const char* escaping : { "../x", "/etc/passwd", "Sources/../../x", "Outside/passwd" })
        EXPECT_FALSE(path(escaping).resolvedBeneath(folder)) << escaping;

    // The repository, the project's or a nested one, by name or through a link, is no file of it.
    std::filesystem::create_directories(folder / ".git");
    // This link stays within the project folder, so it can be refused only because its target is
    // the repository.
    std::filesystem::create_directory_symlink(folder / ".git", folder / "History");
    // The name is checked at any depth, after dots are resolved and without regard to letter case,
    // so ".Git/config" is refused as well. "Vendor/Lib" does not exist, so the check cannot depend
    // on finding the repository on disk.
    for (const char* repository :
        { ".git", ".git/config", "./.git/HEAD", "Sources/../.git", ".Git/config", "Vendor/Lib/.git/config", "History", "History/config" })
        EXPECT_FALSE(path(repository).resolvedBeneath(folder)) << repository;
    // Only a whole component named ".git" is refused; names that merely begin or end with it, or
    // lack the dot, resolve as usual.
    for (const char* file : { ".gitignore", ".github/workflows/build.yml", "Sources/.gitkeep", "git/config", "Sources/x.git" })
        EXPECT_EQ(path(file).resolvedBeneath(folder), resolvedFolder / file) << file;
}

} // namespace
} // namespace vorlix
