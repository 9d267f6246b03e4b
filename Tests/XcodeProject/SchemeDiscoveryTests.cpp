/*
 * Checks the reading side of the Xcode project import: settings from xcconfig files, project
 * references in workspaces, schemes, and the asset catalogs of a target. The tests lay out small
 * trees with test::xcodeTree or use the Xcode16 fixture, call the reader and compare complete
 * results, so order counts as well as content. Schemes are reduced to SchemeRow values by rows
 * before they are compared. For catalogs, resourcesProject writes the text of a project file and
 * catalogs parses it and returns paths relative to the test's root.
 */
#include "XcodeFixtureTree.h"

#include "XcodeProject/ProjectFile/XCConfigFile.h"
#include "XcodeProject/ProjectFile/XcodeProjectFileError.h"
#include "XcodeProject/XcodeProjectImport/AssetCatalogRoots.h"
#include "XcodeProject/XcodeProjectImport/SchemeDiscovery.h"
#include "XcodeProject/XcodeProjectImport/WorkspaceReferenceParser.h"

#include <gtest/gtest.h>

namespace vorlix {
namespace {

namespace fs = std::filesystem;
using Container = ImportedXcodeProject::Container;
using Case = XcodeProjectFileError::Case;
using Settings = std::map<std::string, std::string>;


TEST(XCConfigFile, FoldsIncludesFoundBesideTheFileOrTheProjectWithLaterAssignmentsWinning)
{
    // Base.xcconfig is read from top to bottom. Shared sets A and D to shared, the optional
    // include is skipped because its file is absent, A becomes base, and Project.xcconfig then
    // sets D to project. Project.xcconfig lies in the root and not in Config, so it is found only
    // through the project folder passed as the second argument.
    const auto root = test::xcodeTree("xcconfig", {
        {"Config/Base.xcconfig", "#include \"Shared.xcconfig\"\n#include? \"Missing.xcconfig\"\n"
                                 "A = base // a comment\nB = \"x // kept\"\n#include \"Project.xcconfig\"\nC = 3;\n"},
        {"Config/Shared.xcconfig", "A = shared\nD = shared\n"},
        {"Project.xcconfig", "D = project\nOTHER_LDFLAGS[sdk=iphoneos*] = -ObjC\n"},
        {"Config/Wide.xcconfig", "#include \"Shared.xcconfig\"\nA = wide\n#include \"Shared.xcconfig\"\n"},
    });
    // The comment after base is dropped, but // inside quotes belongs to the value, and the quotes
    // stay with it. The semicolon after 3 is cut. The condition in square brackets remains part of
    // the key, although it contains an equals sign itself.
    EXPECT_EQ(XCConfigFile::read(root / "Config/Base.xcconfig", root),
              (Settings{{"A", "base"}, {"B", "\"x // kept\""}, {"C", "3"}, {"D", "project"},
                        {"OTHER_LDFLAGS[sdk=iphoneos*]", "-ObjC"}}));
    // The same file twice in a row is no cycle; the later include wins again.
    EXPECT_EQ(XCConfigFile::read(root / "Config/Wide.xcconfig", root), (Settings{{"A", "shared"}, {"D", "shared"}}));
    // The Pods configuration of the Xcode 16 fixture includes an optional file that is not there.
    const auto pods = test::xcodeFixtures() / "Xcode16/Pods/Target Support Files/Pods-Demo/Pods-Demo.debug.xcconfig";
    // The reference to SRCROOT comes back unexpanded; reading a file only collects the
    // assignments.
    EXPECT_EQ(XCConfigFile::read(pods, test::xcodeFixtures() / "Xcode16").at("PODS_ROOT"), "${SRCROOT}/Pods");
}

TEST(XCConfigFile, MissingIncludesCyclesAndDeepChainsFailWithTheReadersError)
{
    // Self includes itself directly, while A and B include each other, so the second cycle shows
    // only after another file has been opened.
    const auto root = test::xcodeTree("xcconfig-errors", {
        {"Missing.xcconfig", "#include \"Nowhere.xcconfig\"\n"},
        {"Self.xcconfig", "#include \"Self.xcconfig\"\n"},
        {"A.xcconfig", "X = 1\n#include \"B.xcconfig\"\n"},
        {"B.xcconfig", "#include \"A.xcconfig\"\n"},
    });
    // Deep0 to Deep19 each include the next number and Deep20 ends the chain. Starting at Deep0
    // that makes twenty-one files with no repetition, and it is still reported as includeCycle, so
    // that case also covers a chain that is too long.
    for (int i = 0; i < 20; ++i) {
        // The stream is a temporary, so the file is flushed and closed at the end of the
        // statement, before anything reads it.
        std::ofstream(root / ("Deep" + std::to_string(i) + ".xcconfig"))
            << "#include \"Deep" << (i + 1) << ".xcconfig\"\n";
    }
    std::ofstream(root / "Deep20.xcconfig") << "END = 1\n";
    const std::pair<const char*, Case> rows[] = {
        {"Missing.xcconfig", Case::missingInclude},
        {"Self.xcconfig", Case::includeCycle},
        {"A.xcconfig", Case::includeCycle},
        {"Deep0.xcconfig", Case::includeCycle},
    };
    for (const auto& [file, expected] : rows) {
        // The exception is caught by hand because its case has to be compared too; EXPECT_THROW
        // would check the type alone.
        try {
            (void)XCConfigFile::read(root / file, root);
            ADD_FAILURE() << file;
        } catch (const XcodeProjectFileError& error) {
            EXPECT_EQ(error.errorCase(), expected) << file << ": " << error.description();
        }
    }
    // Sixteen levels are followed.
    EXPECT_EQ(XCConfigFile::read(root / "Deep5.xcconfig", root).at("END"), "1");
}

TEST(WorkspaceReferenceParser, KeepsProjectReferencesRelativeToTheWorkspaceFolder)
{
    const WorkspaceReferenceParser parser(R"(<?xml version="1.0" encoding="UTF-8"?>
<Workspace version = "1.0">
   <FileRef location = "group:App.xcodeproj"></FileRef>
   <Group location = "container:Sub" name = "Sub">
      <FileRef location = "group:Lib/Lib.xcodeproj"></FileRef>
      <FileRef location = "group:Notes.md"></FileRef>
   </Group>
   <FileRef location = "self:"></FileRef>
   <FileRef location = "absolute:/Work/Other.xcodeproj"></FileRef>
   <FileRef location = "Plain.xcodeproj"></FileRef>
   <FileRef location = "group:Upper.XCODEPROJ"></FileRef>
   <fileref location = "group:Lower.xcodeproj"></fileref>
   <FileRef location = "group:App.xcodeproj"></FileRef>
</Workspace>)");
    // The raw list still has the entries that are no projects: the eight FileRef elements include
    // Notes.md, self: and Upper.XCODEPROJ. The lowercase fileref is not counted, as XML names are
    // case-sensitive.
    EXPECT_EQ(parser.rawProjectPaths().size(), 8u);
    // Notes.md, self: and the uppercase extension are gone. The word before the colon is cut and
    // the rest is placed below /w, so absolute:/Work/Other.xcodeproj becomes
    // /w/Work/Other.xcodeproj. The location of the surrounding Group is not added, which gives
    // /w/Lib and not /w/Sub/Lib. Document order is kept, and App.xcodeproj appears twice because
    // duplicates are not removed here.
    const std::vector<fs::path> expected{"/w/App.xcodeproj", "/w/Lib/Lib.xcodeproj", "/w/Work/Other.xcodeproj",
                                         "/w/Plain.xcodeproj", "/w/App.xcodeproj"};
    EXPECT_EQ(parser.projectURLs("/w"), expected);
    // Broken XML already fails in the constructor, so a parser that exists has read its whole
    // text.
    EXPECT_THROW(WorkspaceReferenceParser("<Workspace><FileRef"), XcodeProjectFileError);
}

TEST(WorkspaceReferenceParser, OpensTheReferencedProjectsAndStopsAtOneThatCannotBeRead)
{
    const auto demo = test::xcodeFixtures() / "Xcode16/Demo.xcworkspace";
    const auto projects = workspaceProjects(demo);
    ASSERT_EQ(projects.size(), 2u);
    // The keys are normalised path texts, so the expected path has to be normalised in the same
    // way before the comparison.
    EXPECT_EQ(projects.begin()->first, (test::xcodeFixtures() / "Xcode16/Demo.xcodeproj").lexically_normal().string());
    EXPECT_EQ(projects.rbegin()->second.nativeTargets().front().name, "Pods-Demo");

    // A workspace that names itself, and a project bundle that leads back to the workspace's
    // own folder: both end with the reader's error, nothing is followed round.
    const auto root = test::xcodeTree("self", {
        {"Loop.xcworkspace/contents.xcworkspacedata",
         "<Workspace><FileRef location = \"group:Loop.xcworkspace\"/><FileRef location = \"group:Back.xcodeproj\"/></Workspace>"},
    });
    // The link target is relative to the folder that holds the link, so Back.xcodeproj leads to
    // the root itself. There is no project.pbxproj in the root, which is why opening it ends as
    // unreadable.
    fs::create_directory_symlink(".", root / "Back.xcodeproj");
    try {
        (void)workspaceProjects(root / "Loop.xcworkspace");
        ADD_FAILURE() << "opened";
    } catch (const XcodeProjectFileError& error) {
        EXPECT_EQ(error.errorCase(), Case::unreadable);
    }
    // A workspace without contents is not an error; it simply has no projects.
    EXPECT_TRUE(workspaceProjects(root / "NoContents.xcworkspace").empty());
}

// The parts of a SchemeDefinition that the tests compare. The owner is cut down to its bundle
// name, so the path of the temporary folder does not enter into the expected values.
struct SchemeRow {
    std::string name;
    std::string owner; // bundle name
    std::optional<std::string> configuration;
    std::vector<SchemeDefinition::BuildableReference> references;
};

// Keeps the order of the schemes, so comparing the rows also checks the sorting.
std::vector<SchemeRow> rows(const std::vector<SchemeDefinition>& schemes)
{
    std::vector<SchemeRow> out;
    for (const auto& scheme : schemes)
        out.push_back({scheme.name, scheme.ownerContainer.path.filename().string(), scheme.primaryBuildConfiguration,
                       scheme.buildableReferences});
    return out;
}

// EXPECT_EQ on vectors of rows needs this operator. A field added to SchemeRow has to be added
// here as well, or differences in it would go unnoticed.
bool operator==(const SchemeRow& a, const SchemeRow& b)
{
    return a.name == b.name && a.owner == b.owner && a.configuration == b.configuration && a.references == b.references;
}

void PrintTo(const SchemeRow& row, std::ostream* out)
{
    *out << row.name << "@" << row.owner << "[" << row.configuration.value_or("-") << "]";
    for (const auto& reference : row.references)
        *out << " " << reference.blueprintName << "/" << reference.referencedContainerPath;
}

TEST(SchemeDiscovery, SharedSchemesCoverTheirTargetsAndTheRestAreSynthesized)
{
    const auto shared = "App.xcodeproj/xcshareddata/xcschemes/";
    // The three files with the text broken must not be read, since one malformed scheme fails the
    // whole container: the names starting with a dot, ending in uppercase or lying in a subfolder
    // keep them out. Elsewhere names a Widget in another project and therefore does not cover the
    // Widget of this one.
    const auto root = test::xcodeTree("schemes", {
        {"App.xcodeproj/project.pbxproj", test::projectWithTargets({"App", "AppTests", "Widget", "Other10", "Other2"})},
        {std::string(shared) + "App.xcscheme",
         test::schemeBuilding({{"AppTests", "container:App.xcodeproj"}, {"App", "container:App.xcodeproj"}}, "")},
        {std::string(shared) + "Elsewhere.xcscheme", test::schemeBuilding({{"Widget", "container:Other.xcodeproj"}})},
        {std::string(shared) + ".Hidden.xcscheme", "broken"},
        {std::string(shared) + "Upper.XCSCHEME", "broken"},
        {std::string(shared) + "Sub/Inner.xcscheme", "broken"},
    });
    const auto schemes = SchemeDiscovery::discoverSchemes(Container::xcodeProject(root / "App.xcodeproj"));
    // App and AppTests are covered by the shared App scheme, so neither gets a scheme of its own.
    // The scheme is built with AppTests first, yet App leads the list of references. Other2 stands
    // before Other10 because digits are compared as numbers. The shared schemes carry Debug here,
    // and the synthesized ones the project's Release.
    const std::vector<SchemeRow> expected{
        {"App", "App.xcodeproj", "Debug", {{"App", "container:App.xcodeproj"}, {"AppTests", "container:App.xcodeproj"}}},
        {"Elsewhere", "App.xcodeproj", "Debug", {{"Widget", "container:Other.xcodeproj"}}},
        {"Other2", "App.xcodeproj", "Release", {{"Other2", "container:App.xcodeproj"}}},
        {"Other10", "App.xcodeproj", "Release", {{"Other10", "container:App.xcodeproj"}}},
        {"Widget", "App.xcodeproj", "Release", {{"Widget", "container:App.xcodeproj"}}},
    };
    EXPECT_EQ(rows(schemes), expected);
}

TEST(SchemeDiscovery, ConfigurationsOfSchemesAndSynthesizedOnes)
{
    // The App scheme in Same has a launch action without a configuration and a profile action with
    // one, and names its target in both the build and the launch action. The scheme in Profile
    // consists of a bare profile action.
    const auto root = test::xcodeTree("configurations", {
        {"NoDefault.xcodeproj/project.pbxproj", test::projectWithTargets({"T"}, "")},
        {"Same.xcodeproj/project.pbxproj", test::projectWithTargets({"App"})},
        {"Same.xcodeproj/xcshareddata/xcschemes/App.xcscheme",
         "<Scheme><BuildAction><BuildActionEntries><BuildActionEntry><BuildableReference BlueprintName=\"App\" "
         "ReferencedContainer=\"container:Same.xcodeproj\"/></BuildActionEntry></BuildActionEntries></BuildAction>"
         "<LaunchAction><BuildableProductRunnable><BuildableReference BlueprintName=\"App\" "
         "ReferencedContainer=\"container:Same.xcodeproj\"/></BuildableProductRunnable></LaunchAction>"
         "<ProfileAction buildConfiguration=\"Profile\"><RemoteRunnable/></ProfileAction></Scheme>"},
        {"Profile.xcodeproj/project.pbxproj", test::projectWithTargets({})},
        {"Profile.xcodeproj/xcshareddata/xcschemes/P.xcscheme", "<Scheme><ProfileAction/></Scheme>"},
    });
    // No default anywhere: the target list's first configuration.
    EXPECT_EQ(rows(SchemeDiscovery::discoverSchemes(Container::xcodeProject(root / "NoDefault.xcodeproj"))),
              (std::vector<SchemeRow>{{"T", "NoDefault.xcodeproj", "Debug", {{"T", "container:NoDefault.xcodeproj"}}}}));
    // A launch action without a configuration reads as Debug; its runnable's reference is listed once.
    EXPECT_EQ(rows(SchemeDiscovery::discoverSchemes(Container::xcodeProject(root / "Same.xcodeproj"))),
              (std::vector<SchemeRow>{{"App", "Same.xcodeproj", "Debug", {{"App", "container:Same.xcodeproj"}}}}));
    // With a profile action and nothing else, the configuration reads as Release, and the list of
    // references stays empty.
    EXPECT_EQ(rows(SchemeDiscovery::discoverSchemes(Container::xcodeProject(root / "Profile.xcodeproj"))),
              (std::vector<SchemeRow>{{"P", "Profile.xcodeproj", "Release", {}}}));
}

TEST(SchemeDiscovery, ResolvesReferencedProjectsBesideTheOwner)
{
    // Resolving works on the text of the paths alone; nothing below /w has to exist. The folder
    // that holds the owner is the starting point.
    const auto owner = Container::xcworkspace("/w/App.xcworkspace");
    // With or without container: the result is the same. When nothing follows the colon there is
    // no project to name, hence nullopt. Parts such as Sub/.. are folded away.
    const std::pair<const char*, std::optional<fs::path>> rows[] = {
        {"App.xcodeproj", fs::path("/w/App.xcodeproj")},
        {"container:App.xcodeproj", fs::path("/w/App.xcodeproj")},
        {"container:", std::nullopt},
        {"absolute:/Work/App.xcodeproj", fs::path("/w/Work/App.xcodeproj")},
        {"group:Sub/../Lib.xcodeproj", fs::path("/w/Lib.xcodeproj")},
    };
    for (const auto& [text, expected] : rows)
        EXPECT_EQ(SchemeDiscovery::resolveReferencedProject({"App", text}, owner), expected) << text;
}

TEST(SchemeDiscovery, WorkspaceSchemesCoverTargetsOfItsProjectsAndSortAsAWhole)
{
    // The workspace and App.xcodeproj both have a scheme called App, and no scheme mentions the
    // target Alpha in Lib.
    const auto root = test::xcodeTree("workspace", {
        {"App.xcworkspace/contents.xcworkspacedata",
         "<Workspace><FileRef location=\"group:App.xcodeproj\"/><FileRef location=\"group:Lib/Lib.xcodeproj\"/></Workspace>"},
        {"App.xcworkspace/xcshareddata/xcschemes/Beta.xcscheme", test::schemeBuilding({{"App", "container:App.xcodeproj"}})},
        {"App.xcworkspace/xcshareddata/xcschemes/App.xcscheme", test::schemeBuilding({{"App", "container:App.xcodeproj"}})},
        {"App.xcodeproj/project.pbxproj", test::projectWithTargets({"App"})},
        {"App.xcodeproj/xcshareddata/xcschemes/App.xcscheme", test::schemeBuilding({{"App", "container:App.xcodeproj"}})},
        {"Lib/Lib.xcodeproj/project.pbxproj", test::projectWithTargets({"Alpha"})},
        {"Bare.xcworkspace/", ""},
    });
    const auto schemes = SchemeDiscovery::discoverSchemes(Container::xcworkspace(root / "App.xcworkspace"));
    // Schemes of the same name are kept when their owners differ, here with the project's before
    // the workspace's. Alpha is synthesized and belongs to its own project, yet it stands at the
    // top because sorting happens after the schemes of all containers are together. Its reference
    // names the bundle only, without the folder Lib.
    const std::vector<SchemeRow> expected{
        {"Alpha", "Lib.xcodeproj", "Release", {{"Alpha", "container:Lib.xcodeproj"}}},
        {"App", "App.xcodeproj", "Debug", {{"App", "container:App.xcodeproj"}}},
        {"App", "App.xcworkspace", "Debug", {{"App", "container:App.xcodeproj"}}},
        {"Beta", "App.xcworkspace", "Debug", {{"App", "container:App.xcodeproj"}}},
    };
    EXPECT_EQ(rows(schemes), expected);
    // Without a contents file and without schemes the result is an empty list, not an error.
    EXPECT_TRUE(SchemeDiscovery::discoverSchemes(Container::xcworkspace(root / "Bare.xcworkspace")).empty());

    // The Xcode 16 fixture: its shared scheme covers Demo, the Pods target is synthesized.
    const auto demo = SchemeDiscovery::discoverSchemes(Container::xcworkspace(test::xcodeFixtures() / "Xcode16/Demo.xcworkspace"));
    EXPECT_EQ(rows(demo), (std::vector<SchemeRow>{
                              {"Demo", "Demo.xcodeproj", "Debug", {{"Demo", "container:Demo.xcodeproj"}}},
                              {"Pods-Demo", "Pods.xcodeproj", "Debug", {{"Pods-Demo", "container:Pods.xcodeproj"}}},
                          }));
}

TEST(SchemeDiscovery, OneMalformedSchemeFailsItsWholeContainer)
{
    const auto root = test::xcodeTree("malformed", {
        {"App.xcodeproj/project.pbxproj", test::projectWithTargets({"App"})},
        {"App.xcodeproj/xcshareddata/xcschemes/Good.xcscheme", test::schemeBuilding({{"App", "container:App.xcodeproj"}})},
        {"App.xcodeproj/xcshareddata/xcschemes/Bad.xcscheme", "<Scheme><BuildAction>"},
        {"File.xcodeproj/project.pbxproj", test::projectWithTargets({"App"})},
        {"File.xcodeproj/xcshareddata/xcschemes", "a plain file"},
    });
    // Good.xcscheme is not returned on its own; the error from Bad.xcscheme ends the whole
    // discovery.
    EXPECT_THROW((void)SchemeDiscovery::discoverSchemes(Container::xcodeProject(root / "App.xcodeproj")),
                 XcodeProjectFileError);
    // A plain file in place of the scheme folder fails when it is listed, and that error arrives
    // as the standard library's own type. Catching XcodeProjectFileError alone would let it
    // through.
    EXPECT_THROW((void)SchemeDiscovery::discoverSchemes(Container::xcodeProject(root / "File.xcodeproj")),
                 fs::filesystem_error);
}

// Writes a project file as text, with one target T whose resources phase R lists the given files
// in order. The numbering runs on from resources to folders: Assets.xcassets and the folder App
// become B0, F0 and S1.
std::string resourcesProject(std::initializer_list<std::string> resources, std::initializer_list<std::string> synchronized)
{
    std::string objects;
    std::string files;
    std::string groups;
    int index = 0;
    for (const auto& resource : resources) {
        const auto n = std::to_string(index++);
        objects += "B" + n + " = {isa = PBXBuildFile; fileRef = F" + n + ";};\n";
        objects += "F" + n + " = {isa = PBXFileReference; path = \"" + resource + "\"; sourceTree = \"<group>\";};\n";
        // A separator is left after the last entry too; property lists in this format allow it,
        // and NOFILE follows here in any case.
        files += "B" + n + ", ";
    }
    for (const auto& folder : synchronized) {
        const auto n = std::to_string(index++);
        objects += "S" + n + " = {isa = PBXFileSystemSynchronizedRootGroup; path = \"" + folder + "\"; sourceTree = \"<group>\";};\n";
        groups += "S" + n + ", ";
    }
    // This build file refers to no file, and it is listed in the resources phase of every project
    // built here, so the reader has to pass over it.
    objects += "NOFILE = {isa = PBXBuildFile;};\n";
    return "{objects = {P = {isa = PBXProject; targets = (T);};\n"
           "G = {isa = PBXGroup; children = (Sub); sourceTree = \"<group>\";};\n"
           "Sub = {isa = PBXGroup; children = (); name = Named; sourceTree = \"<group>\";};\n"
           "R = {isa = PBXResourcesBuildPhase; files = (" + files + "NOFILE);};\n"
           "T = {isa = PBXNativeTarget; name = App; buildPhases = (R); fileSystemSynchronizedGroups = (" + groups + ");};\n"
        + objects + "}; rootObject = P;}";
}

// The project is parsed from memory, so App.xcodeproj need not exist. Its path still matters,
// because the folder around it is where the catalogs are looked for.
std::vector<std::string> catalogs(const fs::path& root, const std::string& pbxproj)
{
    const auto project = PBXProjectFile::parse(pbxproj, root / "App.xcodeproj");
    std::vector<std::string> out;
    for (const auto& path : assetCatalogRoots(project, project.nativeTargets().front(), root / "App.xcodeproj"))
        out.push_back(path.lexically_relative(root).string());
    return out;
}

TEST(AssetCatalogRoots, ResourcesFirstThenSynchronizedFoldersEachOnce)
{
    // Inner.xcassets lies inside another catalog, and .hidden and Upper.XCASSETS test the name
    // rules. None of the three may appear in a result.
    const auto root = test::xcodeTree("catalogs", {
        {"Assets.xcassets/", ""}, {"Shared/Colors.xcassets/", ""}, {"App/Assets.xcassets/Inner.xcassets/", ""},
        {"App/Sub/More.xcassets/", ""}, {"App/Icons10.xcassets/", ""}, {"App/Icons2.xcassets/", ""},
        {"App/.hidden/Secret.xcassets/", ""}, {"App/Upper.XCASSETS/", ""}, {"Zeta/Z.xcassets/", ""},
    });
    using List = std::vector<std::string>;
    // The second Assets.xcassets is dropped as a repetition, and the uppercase extension and
    // main.swift are not catalogs.
    EXPECT_EQ(catalogs(root, resourcesProject({"Assets.xcassets", "Shared/Colors.xcassets", "Assets.xcassets", "Assets.XCASSETS", "main.swift"}, {})),
              (List{"Assets.xcassets", "Shared/Colors.xcassets"}));
    // Resources keep the order of the build phase, so Zeta comes first. App/Assets.xcassets was
    // already listed there and is not repeated when the folder App is searched. The folder's
    // remaining catalogs follow, with Icons2 before Icons10.
    EXPECT_EQ(catalogs(root, resourcesProject({"Zeta/Z.xcassets", "App/Assets.xcassets"}, {"App"})),
              (List{"Zeta/Z.xcassets", "App/Assets.xcassets", "App/Icons2.xcassets", "App/Icons10.xcassets", "App/Sub/More.xcassets"}));
    EXPECT_EQ(catalogs(root, resourcesProject({}, {})), List{});
    // A synchronized folder that is not on disk contributes nothing and does not throw.
    EXPECT_EQ(catalogs(root, resourcesProject({}, {"Missing"})), List{});
    // A group that only names itself puts nothing before its children's paths.
    EXPECT_EQ(catalogs(root, resourcesProject({"Shared/../Assets.xcassets"}, {})), List{"Assets.xcassets"});

    const auto demo = PBXProjectFile::open(test::xcodeFixtures() / "Xcode16/Demo.xcodeproj");
    EXPECT_EQ(assetCatalogRoots(demo, demo.nativeTargets().front(), test::xcodeFixtures() / "Xcode16/Demo.xcodeproj"),
              std::vector<fs::path>{(test::xcodeFixtures() / "Xcode16/Demo/Assets.xcassets").lexically_normal()});
}

} // namespace
} // namespace vorlix
