/*
 * Checks the reading and writing of OpenStep property lists and, built on them, of Xcode project
 * files. The first group parses small texts, compares values or error positions, tests the nesting
 * and size limits, and sends written output back through the parser. The second group opens
 * fixture projects or parses inline ones, follows references between objects by identifier, and
 * checks that writing is stable: the fixtures come back byte for byte, and the rewritten inline
 * projects write to the same text again.
 */
#include "XcodeFixtureTree.h"

#include "Base/Core/Data.h"
#include "Support/Files.h"
#include "XcodeProject/ProjectFile/PBXProjectFile.h"
#include "XcodeProject/ProjectFile/PropertyList.h"
#include "XcodeProject/ProjectFile/XcodeProjectFileError.h"

#include <gtest/gtest.h>

#include <set>

namespace vorlix {
namespace {

namespace fs = std::filesystem;
using Case = XcodeProjectFileError::Case;


// The fixed file name turns up in error descriptions, where the position test looks for it.
PropertyList parse(std::string_view text)
{
    return OpenStepPropertyList::parse(text, "case.plist");
}

TEST(OpenStepPropertyList, ReadsStringsDataCommentsAndSeparators)
{
    struct Row {
        const char* text;
        PropertyList expected;
    };
    using D = PropertyList::Dictionary;
    using A = PropertyList::Array;
    // Unquoted values stay text, so 1 becomes "1". \U takes four hex digits and yields UTF-8: 00e9
    // gives two bytes, while the surrogate pair D83D DE00 joins into one character of four bytes.
    // Data digits may be spaced and in either case. A comma after the last array element adds no
    // empty element. Comments may stand before the top value and between a key and its equals
    // sign.
    const Row rows[] = {
        {"{a = b;}", D{{"a", "b"}}},
        {"{a = \"two words\";}", D{{"a", "two words"}}},
        {R"({a = "line\nnext";})", D{{"a", "line\nnext"}}},
        {R"({a = "say \"hi\"";})", D{{"a", "say \"hi\""}}},
        {R"({a = "back\\slash";})", D{{"a", "back\\slash"}}},
        {R"({a = "caf\U00e9";})", D{{"a", "caf\xC3\xA9"}}},
        {R"({a = "\UD83D\UDE00";})", D{{"a", "\xF0\x9F\x98\x80"}}},
        {R"({a = "tab\there";})", D{{"a", "tab\there"}}},
        {R"({a = 'single';})", D{{"a", "single"}}},
        {"{\"quoted key\" = \"$(inherited)\";}", D{{"quoted key", "$(inherited)"}}},
        {"// !$*UTF8*$!\n{a /* note */ = b; // line\n}", D{{"a", "b"}}},
        {"{a = <0a1b>;}", D{{"a", Data{0x0a, 0x1b}}}},
        {"{a = < 0A 1b ff >;}", D{{"a", Data{0x0a, 0x1b, 0xff}}}},
        {"{a = (x, y, );}", D{{"a", A{"x", "y"}}}},
        {"{a = (x, y);}", D{{"a", A{"x", "y"}}}},
        {"{a = ();}", D{{"a", A{}}}},
        {"{a = {};}", D{{"a", D{}}}},
        {"{a = {b = c;}; d = e;}", D{{"a", D{{"b", "c"}}}, {"d", "e"}}},
        {"{a = \"\";}", D{{"a", ""}}},
        {"{com.apple.product-type.app = 1;}", D{{"com.apple.product-type.app", "1"}}},
        // A key given twice: its first place, its last value.
        {"{a = b; c = d; a = e;}", D{{"a", "e"}, {"c", "d"}}},
        {"{a = {x = 1;}; a = (y);}", D{{"a", A{"y"}}}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(parse(row.text), row.expected) << row.text;
}

TEST(OpenStepPropertyList, FailsWithLineAndColumn)
{
    struct Row {
        const char* text;
        std::size_t line;
        std::size_t column;
    };
    // Lines and columns count from 1, and a tab is one column. In the first row the last line
    // holds a tab, "c", a space, "=" and a space, so the text ends at column 6. An unclosed string
    // is reported where the text runs out, an unclosed comment where it opens. A missing semicolon
    // or comma is reported at the character found in its place: "}" at 7, "y" at 9.
    const Row rows[] = {
        {"{\n\ta = b;\n\tc = ", 3, 6},        // truncated after "="
        {"{\n\ta = \"open", 2, 11},          // inside a quoted string
        {"{a = b}", 1, 7},                   // semicolon missing
        {"{a = (x y);}", 1, 9},              // comma missing
        {"{a = <0a1>;}", 1, 10},             // odd digits
        {"{a = b;} extra", 1, 10},           // text after the top value
        {"{ /* never closed", 1, 3},
        {"", 1, 1},
    };
    for (const auto& row : rows) {
        try {
            parse(row.text);
            // Reached only if the faulty text was accepted.
            ADD_FAILURE() << "parsed: " << row.text;
        } catch (const XcodeProjectFileError& error) {
            EXPECT_EQ(error.errorCase(), Case::syntax) << row.text;
            EXPECT_EQ(error.line(), row.line) << row.text << " → " << error.description();
            EXPECT_EQ(error.column(), row.column) << row.text << " → " << error.description();
            EXPECT_NE(error.description().find("case.plist:"), std::string::npos);
        }
    }
}

TEST(OpenStepPropertyList, RefusesNestingDeeperThanTheLimitWithoutCrashing)
{
    const auto nested = [](std::size_t depth) {
        // Nested arrays need neither keys nor commas, so depth counts the levels exactly: 2 gives
        // "(())".
        return std::string(depth, '(') + std::string(depth, ')');
    };
    // The limit itself is still allowed; the first refused depth is one more.
    EXPECT_NO_THROW(parse(nested(XcodeProjectFileError::maximumNesting)));
    try {
        parse(nested(XcodeProjectFileError::maximumNesting + 1));
        ADD_FAILURE() << "parsed";
    } catch (const XcodeProjectFileError& error) {
        EXPECT_EQ(error.errorCase(), Case::tooDeep);
    }
    // Far beyond the limit: refused as well, no stack exhaustion.
    EXPECT_THROW(parse(std::string(1'000'000, '{')), XcodeProjectFileError);
}

TEST(OpenStepPropertyList, RefusesFilesOverSixtyFourMebibytes)
{
    const auto file = fs::temp_directory_path() / "big.pbxproj";
    {
        // The inner block closes the stream, so the two bytes are on disk before the file is
        // resized.
        std::ofstream out(file, std::ios::binary);
        // The content starts as a valid empty dictionary, and the size is what gets the file
        // refused.
        out << "{}";
    }
    // Growing the file by resizing avoids writing 64 MiB of content. One byte over is the smallest
    // size that must be refused.
    fs::resize_file(file, XcodeProjectFileError::maximumFileSize + 1);
    try {
        OpenStepPropertyList::read(file);
        ADD_FAILURE() << "read";
    } catch (const XcodeProjectFileError& error) {
        EXPECT_EQ(error.errorCase(), Case::tooLarge);
    }
    fs::remove(file);
}

TEST(OpenStepPropertyList, QuotesAsXcodeDoesAndReadsItsOwnOutputBack)
{
    // Letters, digits, dots and single slashes stay bare. A hyphen, comma, dollar sign, bracket or
    // non-ASCII letter brings quotes, and so does an empty text, which would otherwise leave no
    // value at all. "a//b" needs them although "path/to/File.swift" does not, because a reader
    // would take the bare "//" for a comment. Inside quotes a line break is written as \n.
    const std::pair<const char*, const char*> rows[] = {
        {"iphoneos", "iphoneos"},
        {"com.example.App", "com.example.App"},
        {"$(inherited)", "\"$(inherited)\""},
        {"<group>", "\"<group>\""},
        {"1,2", "\"1,2\""},
        {"Pods-Demo", "\"Pods-Demo\""},
        {"", "\"\""},
        {"a//b", "\"a//b\""},
        {"say \"hi\"\n", "\"say \\\"hi\\\"\\n\""},
        {"D\xC3\xA9mo", "\"D\xC3\xA9mo\""},
        {"path/to/File.swift", "path/to/File.swift"},
    };
    for (const auto& [text, written] : rows) {
        EXPECT_EQ(OpenStepPropertyList::quoted(text), written);
        // The quoted text is read back as a dictionary value, so the parser has to undo exactly
        // what quoting did.
        const auto back = parse(std::string("{k = ") + OpenStepPropertyList::quoted(text) + ";}");
        EXPECT_EQ(*back.textAt("k"), text);
    }
    const PropertyList value(PropertyList::Dictionary{
        {"list", PropertyList::Array{"a", "b c", Data{1, 2}}}, {"nested", PropertyList::Dictionary{{"x", "\t"}}}});
    // Compares values, not text, so the layout of the output is free here as long as data, blanks
    // and the tab survive.
    EXPECT_EQ(parse(OpenStepPropertyList::write(value)), value);
}

TEST(PBXProjectFile, ReadingAndWritingTheXcode16ProjectGivesTheSameBytes)
{
    for (const auto& [bundle, name] : {std::pair{"Xcode16/Demo.xcodeproj", "Demo"},
                                       std::pair{"Xcode16/Pods/Pods.xcodeproj", "Pods"}}) {
        const auto original = test::readFile(test::xcodeFixtures() / bundle / "project.pbxproj");
        const auto project = PBXProjectFile::open(test::xcodeFixtures() / bundle);
        // Comparing the whole text covers comments, quoting, spacing and order, which a comparison
        // of parsed values would miss in part.
        EXPECT_EQ(project.write(name), original) << bundle;
    }
}

TEST(PBXProjectFile, ReadsTargetsPhasesConfigurationsAndPaths)
{
    const auto root = test::xcodeFixtures() / "Xcode16";
    const auto project = PBXProjectFile::open(root / "Demo.xcodeproj");
    const auto targets = project.nativeTargets();
    // targets[0] is used throughout the test, so any other count must stop it here.
    ASSERT_EQ(targets.size(), 1u);
    const auto& demo = targets[0];
    EXPECT_EQ(demo.name, "Demo");
    EXPECT_EQ(demo.productType, "com.apple.product-type.application");
    EXPECT_EQ(demo.synchronizedGroups, std::vector<std::string>{"8D5E2D082C9A1E5F00A1B2C3"});
    // Paths are resolved against the folder that holds the .xcodeproj, not against the bundle.
    EXPECT_EQ(project.fullPath(demo.synchronizedGroups[0], root), root / "Demo");
    // A product lives among the built products, not beside the project.
    EXPECT_EQ(project.fullPath(*demo.productReference, root), std::nullopt);

    const auto frameworks = project.buildPhase(demo, "PBXFrameworksBuildPhase");
    // The phase is dereferenced next, so its absence has to end the test.
    ASSERT_TRUE(frameworks);
    const auto files = project.buildFiles(*frameworks);
    ASSERT_EQ(files.size(), 1u);
    // A build file is an object of its own; fileElement gives the identifier of the file it refers
    // to.
    EXPECT_EQ(project.fileElement(files[0]), "8D5E2D052C9A1E5F00A1B2C3");
    EXPECT_TRUE(project.buildPhase(demo, "PBXResourcesBuildPhase"));
    // A kind of phase the target does not have gives an empty result. That is not an error, unlike
    // a phase identifier that leads nowhere.
    EXPECT_FALSE(project.buildPhase(demo, "PBXHeadersBuildPhase"));

    const auto list = project.configurationList(*demo.buildConfigurationList);
    EXPECT_EQ(list.defaultConfigurationName, "Release");
    ASSERT_EQ(list.configurations.size(), 2u);
    // The result is a pointer, null for an unknown name, so it is checked before use.
    const auto* debug = list.configuration("Debug");
    ASSERT_TRUE(debug);
    ASSERT_TRUE(debug->baseConfigurationReference);
    // A group's path prefixes its children's.
    EXPECT_EQ(project.fullPath(*debug->baseConfigurationReference, root),
              root / "Pods/Target Support Files/Pods-Demo/Pods-Demo.debug.xcconfig");
    const auto projectList = project.projectConfigurationList();
    ASSERT_TRUE(projectList);
    EXPECT_EQ(projectList->configurations.front().name, "Debug");
}

TEST(PBXProjectFile, FollowsReferencesInAnyOrderAndReportsDanglingOnes)
{
    // The target is defined after the project that names it; the phase it names is missing.
    const auto project = PBXProjectFile::parse(R"({
        objects = {
            P = {isa = PBXProject; targets = (T); mainGroup = G;};
            G = {isa = PBXGroup; children = (F); sourceTree = "<group>"; path = Sources;};
            F = {isa = PBXFileReference; path = main.swift; sourceTree = "<group>";};
            S = {isa = PBXFileReference; path = Shared/a.swift; sourceTree = SOURCE_ROOT;};
            A = {isa = PBXFileReference; path = /opt/x.swift; sourceTree = "<absolute>";};
            T = {isa = PBXNativeTarget; name = App; buildPhases = (MISSING);};
        };
        rootObject = P;
    })", "/p/App.xcodeproj");
    // Listing the targets works although T names a phase that is not there; the dangling reference
    // surfaces once the phases are looked up.
    const auto targets = project.nativeTargets();
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_EQ(targets[0].name, "App");
    try {
        (void)project.buildPhase(targets[0], "PBXResourcesBuildPhase");
        ADD_FAILURE() << "found a phase";
    } catch (const XcodeProjectFileError& error) {
        EXPECT_EQ(error.errorCase(), Case::danglingReference);
        // The error's detail carries the identifier that could not be found.
        EXPECT_EQ(error.detail(), "MISSING");
    }
    // F lies in group G, whose path is Sources, so "<group>" gives /p, then Sources, then
    // main.swift.
    EXPECT_EQ(project.fullPath("F", "/p"), fs::path("/p/Sources/main.swift"));
    // S and A belong to no group, so their source tree decides alone: SOURCE_ROOT starts at the
    // project folder, and "<absolute>" takes the path as it stands.
    EXPECT_EQ(project.fullPath("S", "/p"), fs::path("/p/Shared/a.swift"));
    EXPECT_EQ(project.fullPath("A", "/p"), fs::path("/opt/x.swift"));
    // An unknown identifier throws, whereas a known object without a place beside the project
    // gives nullopt.
    EXPECT_THROW((void)project.fullPath("NOPE", "/p"), XcodeProjectFileError);
}

TEST(PBXProjectFile, NewIdentifiersAreTwentyFourHexDigitsStableAndUnique)
{
    const auto project = PBXProjectFile::open(test::xcodeFixtures() / "Xcode16/Demo.xcodeproj");
    std::set<std::string> seen;
    for (int i = 0; i < 2000; ++i) {
        const auto path = "Demo/Sources/File" + std::to_string(i) + ".swift";
        const auto id = project.makeIdentifier(path);
        EXPECT_EQ(id.size(), 24u);
        EXPECT_EQ(id.find_first_not_of("0123456789ABCDEF"), std::string::npos) << id;
        // Nothing is added to the project between the two calls, so the same path has to give the
        // same identifier again.
        EXPECT_EQ(id, project.makeIdentifier(path));
        // insert reports false for an identifier already seen, so two paths sharing one would show
        // here.
        EXPECT_TRUE(seen.insert(id).second) << path;
        // The new identifier must not belong to an object the project already has.
        EXPECT_EQ(project.object(id), nullptr);
    }
}

TEST(PBXProjectFile, AnObjectGivenTwiceIsTheLastOneAndItsRewriteIsAFixedPoint)
{
    // Two descriptions of one identifier, of two kinds: before, the references were annotated
    // from the first while the objects section wrote the second, so the rewrite of the rewrite
    // differed.
    const auto project = PBXProjectFile::parse(R"({objects = {
        AAAAAAAAAAAAAAAAAAAAAAAA = {isa = PBXProject; targets = (BBBBBBBBBBBBBBBBBBBBBBBB);};
        BBBBBBBBBBBBBBBBBBBBBBBB = {isa = PBXNativeTarget; name = App; buildConfigurationList = CCCCCCCCCCCCCCCCCCCCCCCC;};
        CCCCCCCCCCCCCCCCCCCCCCCC = {isa = XCConfigurationList; buildConfigurations = ();};
        CCCCCCCCCCCCCCCCCCCCCCCC = {isa = XCConfigurAtionList; buildConfigurations = ();};
    }; rootObject = AAAAAAAAAAAAAAAAAAAAAAAA;})");
    const auto written = project.write("App");
    // Writing, parsing and writing again must change nothing.
    EXPECT_EQ(PBXProjectFile::parse(written).write("App"), written);
    // The last definition is the one written, and the next check makes sure the first has left no
    // trace.
    EXPECT_NE(written.find("isa = XCConfigurAtionList;"), std::string::npos) << written;
    EXPECT_EQ(written.find("isa = XCConfigurationList;"), std::string::npos) << written;
}

} // namespace
} // namespace vorlix

namespace vorlix {
namespace {

TEST(PBXProjectFile, ANameThatWouldCloseItsCommentStillWritesAReadableFile)
{
    const auto project = PBXProjectFile::parse(R"({objects = {
        AAAAAAAAAAAAAAAAAAAAAAAA = {isa = PBXProject; targets = (BBBBBBBBBBBBBBBBBBBBBBBB);};
        BBBBBBBBBBBBBBBBBBBBBBBB = {isa = PBXNativeTarget; name = "App */ oops = {";};
    }; rootObject = AAAAAAAAAAAAAAAAAAAAAAAA;})");
    const auto written = project.write("App");
    const auto reread = PBXProjectFile::parse(written);
    EXPECT_EQ(reread.nativeTargets().front().name, "App */ oops = {");
    EXPECT_NE(written.find("/* App * / oops = { */"), std::string::npos) << written;
}

TEST(PBXProjectFile, ObjectsTiedToEachOtherInAnyWayWriteAFileThatIsItsOwnRewrite)
{
    // Outside input may tie any object to any other: the comments that follow references must
    // end, and what is written must read back and write again to the same text. Xcode gives a
    // configuration list one owner and a build file one phase; where a project gives more, the
    // comment names the same one whether the objects come in the order they were read in or in
    // the order a write puts them in.
    struct Case {
        const char* name;
        const char* objects;
        const char* expected; // a piece of the written text
        // True where the write moves objects; the comparison of the parsed roots is then left out.
        bool reordered = false; // the write puts the objects in another order
    };
    // A build file's comment has the form "file in phase"; when neither part has a name, just " in
    // " is left between the blanks. A reference that leads back to its own object gets no comment,
    // which ends the chain. Bytes that are not UTF-8 pass through unchanged. In the two cases with
    // two owners, the comment names the one with the lower identifier, BBBB…, although it is read
    // second in one case and first in the other.
    const Case cases[] = {
        { "a build file whose file is itself", "AAAAAAAAAAAAAAAAAAAAAAAA = {isa = PBXBuildFile; fileRef = AAAAAAAAAAAAAAAAAAAAAAAA;};",
            "fileRef = AAAAAAAAAAAAAAAAAAAAAAAA; }" },
        { "two build files naming each other, one in a phase that is the other",
            "AAAAAAAAAAAAAAAAAAAAAAAA = {isa = PBXBuildFile; productRef = BBBBBBBBBBBBBBBBBBBBBBBB;};"
            "BBBBBBBBBBBBBBBBBBBBBBBB = {isa = PBXBuildFile; fileRef = AAAAAAAAAAAAAAAAAAAAAAAA; files = (AAAAAAAAAAAAAAAAAAAAAAAA);};",
            "AAAAAAAAAAAAAAAAAAAAAAAA /*  in  */ = {isa = PBXBuildFile;" },
        { "a name and a comment that are not UTF-8", "AAAAAAAAAAAAAAAAAAAAAAAA = {isa = PBXGroup; /* \xff\xfe */ name = \"caf\xe9\";};",
            "AAAAAAAAAAAAAAAAAAAAAAAA /* caf\xe9 */ = {" },
        { "a class name that would close its section's comment", "AAAAAAAAAAAAAAAAAAAAAAAA = {isa = \"PBX*/Group\"; name = Main;};",
            "/* Begin PBX* /Group section */" },
        { "a configuration list two targets point at, the higher one read first",
            "DDDDDDDDDDDDDDDDDDDDDDDD = {isa = PBXNativeTarget; name = Second; buildConfigurationList = CCCCCCCCCCCCCCCCCCCCCCCC;};"
            "BBBBBBBBBBBBBBBBBBBBBBBB = {isa = PBXNativeTarget; name = First; buildConfigurationList = CCCCCCCCCCCCCCCCCCCCCCCC;};"
            "CCCCCCCCCCCCCCCCCCCCCCCC = {isa = XCConfigurationList;};",
            "CCCCCCCCCCCCCCCCCCCCCCCC /* Build configuration list for PBXNativeTarget \"First\" */ = {", true },
        { "a build file in two phases, the later section read first",
            "AAAAAAAAAAAAAAAAAAAAAAAA = {isa = PBXBuildFile; fileRef = EEEEEEEEEEEEEEEEEEEEEEEE;};"
            "EEEEEEEEEEEEEEEEEEEEEEEE = {isa = PBXFileReference; path = a.swift;};"
            "BBBBBBBBBBBBBBBBBBBBBBBB = {isa = PBXSourcesBuildPhase; files = (AAAAAAAAAAAAAAAAAAAAAAAA);};"
            "DDDDDDDDDDDDDDDDDDDDDDDD = {isa = PBXResourcesBuildPhase; files = (AAAAAAAAAAAAAAAAAAAAAAAA);};",
            "AAAAAAAAAAAAAAAAAAAAAAAA /* a.swift in Sources */ = {", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The root identifier is fixed. It names a build file or a group in some cases, and in the
        // configuration list case no object at all, so parsing and writing must not depend on the
        // root being a project.
        const auto project = PBXProjectFile::parse(std::string("{objects = {") + c.objects + "}; rootObject = AAAAAAAAAAAAAAAAAAAAAAAA;}");
        const auto written = project.write("App");
        EXPECT_NE(written.find(c.expected), std::string::npos) << written;
        const auto reread = PBXProjectFile::parse(written);
        // This comparison takes the order of objects into account, so a write that moves them
        // would fail it without having lost anything.
        if (!c.reordered) {
            EXPECT_EQ(reread.root(), project.root());
        }
        // Applies to the moved cases as well: once the objects stand in written order, the next
        // write must choose the same owners for its comments.
        EXPECT_EQ(reread.write("App"), written);
    }
}

} // namespace
} // namespace vorlix
