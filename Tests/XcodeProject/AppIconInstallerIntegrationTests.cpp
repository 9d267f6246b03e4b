// The icon installer with the ditto stand-in as a real child process, its archives read by
// Info-ZIP's unzip, and the base-project generator that installs through it.
#include "AppIconInstallerFixture.h"
#include "GeneratorFixture.h"

#include "Base/Files/AppPaths.h"
#include "Base/Files/FileSystemError.h"
#include "Base/Process/Process.h"
#include "Support/AwaitTask.h"
#include "Support/SimulatorSandbox/SimulatorSandbox.h"
#include "XcodeProject/Assets/AppIconInstaller.h"
#include "XcodeProject/Assets/IconComposerBundle.h"
#include "XcodeProject/Assets/ZipArchive.h"
#include "XcodeProject/BaseProject/BaseProject.h"
#include "XcodeProject/Generator/XcodeProjectGenerator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include <sys/stat.h>

namespace vorlix {
namespace {

namespace fs = std::filesystem;
using test::entriesBelow;
using test::readText;
using test::treeFingerprint;
using test::writeText;
using test::zipArchive;

class AppIconInstallerIntegration : public test::AppIconInstallerTest {
protected:
    test::SimulatorSandbox sandbox;

    // With an error code, a folder that doesn't exist gives an empty iteration instead of an
    // exception, and so counts as nothing left. Each leftover is reported by its own path.
    static void expectNothingLeftInTheTemporaryFolder()
    {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(AppPaths::temporary(), error))
            ADD_FAILURE() << "left behind: " << entry.path();
    }
};

// A bundle with what Icon Composer writes: nested folders, an empty one, and a link that
// stays inside.
fs::path makeBundle(const fs::path& folder)
{
    // The folder must not hold a bundle yet, because creating the link throws when its name is
    // taken.
    fs::create_directories(folder / "Assets" / "Layers");
    writeText(folder / "icon.json", R"({"groups":[{"layers":[{"image-name":"front.png"}]}]})");
    // The length is given because the bytes include a zero, at which a plain C string would end:
    // eight bytes of PNG signature plus two more make 10.
    writeText(folder / "Assets" / "front.png", std::string("\x89PNG\r\n\x1a\n\0\1", 10));
    writeText(folder / "Assets" / "Layers" / "back.svg", "<svg/>");
    // No file path implies this folder, so it survives zipping only if folders get entries of
    // their own.
    fs::create_directory(folder / "Empty");
    // The target is relative to the link's own folder, so the link still resolves after the bundle
    // is moved or unpacked elsewhere.
    fs::create_symlink("Assets/front.png", folder / "Preview.png");
    return folder;
}

TEST_F(AppIconInstallerIntegration, AnImageReplacesAnIconComposerIcon)
{
    // The bundle is listed here as an object with a path, while the installer writes a plain
    // string. The expected sources show that the old form is replaced and not kept beside the new
    // one.
    describe(R"({"App":{"type":"application","sources":["App",{"path":"AppIcon.icon"}]}})");
    AppIconInstaller::install(AppIconInstaller::IconComposer { iconArchive() }, project);
    EXPECT_EQ(readText(project / "AppIcon.icon" / "icon.json"), R"({"fill":"blue"})");
    EXPECT_EQ(readText(project / "AppIcon.icon" / "Assets" / "layer.png"), "layer");
    EXPECT_EQ(iconSetImages(), JSON::array());
    EXPECT_EQ(sources(), JSON::array({ "App", "AppIcon.icon" }));

    AppIconInstaller::install(AppIconInstaller::Image { Data { 'p', 'n', 'g' } }, project);
    EXPECT_FALSE(fs::exists(project / "AppIcon.icon"));
    EXPECT_EQ(readText(iconSet / "Icon.png"), "png");
    // One file serves both entries: 1024 points for iOS, and 512 points at "2x" for the Mac, which
    // is again 1024 pixels.
    EXPECT_EQ(iconSetImages(), JSONDecoder::parse(R"([{"filename":"Icon.png","idiom":"universal","platform":"ios","size":"1024x1024"},
        {"filename":"Icon.png","idiom":"mac","scale":"2x","size":"512x512"}])"));
    EXPECT_EQ(sources(), JSON::array({ "App" }));
}

TEST_F(AppIconInstallerIntegration, AnIconComposerIconInstalledTwiceIsListedOnceAtTheEnd)
{
    // The bundle is listed twice, once in each form and neither time at the end. Both mentions go,
    // the other sources keep their order, and a single plain string is appended.
    describe(R"({"App":{"type":"application","sources":["AppIcon.icon","App",{"path":"AppIcon.icon"},"Shared"]}})");
    AppIconInstaller::install(AppIconInstaller::IconComposer { iconArchive() }, project);
    // The archive's folder has another name this time, yet the bundle must land in the same place
    // and add no second source.
    AppIconInstaller::install(AppIconInstaller::IconComposer { iconArchive("Other.icon") }, project);
    EXPECT_EQ(sources(), JSON::array({ "App", "Shared", "AppIcon.icon" }));
    EXPECT_TRUE(fs::is_directory(project / "AppIcon.icon"));
}

// ditto unpacks, as a program of its own, and whatever the archive called the bundle it
// arrives as "AppIcon.icon".
TEST_F(AppIconInstallerIntegration, DittoUnpacksTheArchiveAndLogoIconArrivesAsAppIcon)
{
    describe(R"({"App":{"type":"application","sources":["App"]}})");
    // Has to come before the installation, whose call to the tool is what the test inspects.
    sandbox.recordInvocations();
    AppIconInstaller::install(AppIconInstaller::IconComposer { iconArchive("Logo.icon") }, project);
    EXPECT_EQ(readText(project / "AppIcon.icon" / "icon.json"), R"({"fill":"blue"})");
    EXPECT_FALSE(fs::exists(project / "Logo.icon"));

    const auto invocations = sandbox.invocations();
    // An assertion that stops the test, as the lines below index into the first record; the
    // argument count is guarded the same way.
    ASSERT_EQ(invocations.size(), 1u);
    EXPECT_EQ(invocations[0]["tool"], "ditto");
    const auto& arguments = invocations[0]["arguments"];
    ASSERT_EQ(arguments.size(), 4u) << arguments.dump();
    EXPECT_EQ(arguments[0], "-x");
    EXPECT_EQ(arguments[1], "-k");
    EXPECT_TRUE(arguments[2].get<std::string>().ends_with(".zip")) << arguments.dump();
    EXPECT_EQ(fs::path(arguments[3].get<std::string>()).parent_path(), fs::path(arguments[2].get<std::string>()).parent_path())
        << "the archive and its unpacking share one private folder";
    expectNothingLeftInTheTemporaryFolder();
}

// The archive comes from a client: what ditto refuses, or what holds no bundle, changes
// nothing in the project, not even the icon there, and leaves nothing behind.
TEST_F(AppIconInstallerIntegration, ARefusedArchiveLeavesTheProjectAsItWas)
{
    describe(R"({"App":{"type":"application","sources":["App","AppIcon.icon"]}})");
    makeBundle(project / "AppIcon.icon");
    // Taken once the old icon is in place, so the comparison covers that icon as well as the
    // description.
    const auto before = treeFingerprint(project);
    // The order of the rows matters: the installer check at the end uses refused[3], the entry
    // leading out. A third value in an archive entry makes it a link to that target. In the last
    // row the link points to ".", which stays inside the bundle, so what gets it refused is the
    // entry placed below the link.
    const struct {
        const char* what;
        Data archive;
    } refused[] = {
        { "not a zip", Data { 'P', 'K', 3, 4, 0, 0 } },
        { "no icon folder", zipArchive({ { "notes.txt", "hi" } }) },
        { "an icon that is a file", zipArchive({ { "Logo.icon", "not a folder" } }) },
        { "an entry leading out", zipArchive({ { "Logo.icon/", "" }, { "Logo.icon/../../escaped.txt", "out" } }) },
        { "an absolute entry", zipArchive({ { "Logo.icon/", "" }, { (test::temporaryRoot() / "absolute.txt").string(), "out" } }) },
        { "a link leading out",
            zipArchive({ { "Logo.icon/", "" }, { "Logo.icon/icon.json", "{}" }, { "Logo.icon/passwd", "", "/etc/passwd" } }) },
        { "a link to the project", zipArchive({ { "Logo.icon/", "" }, { "Logo.icon/up", "", "../.." } }) },
        { "an entry below a link", zipArchive({ { "Logo.icon/", "" }, { "Logo.icon/in", "", "." }, { "Logo.icon/in/icon.json", "{}" } }) },
    };
    for (const auto& c : refused) {
        try {
            // Called directly because AppIconInstaller would remove the old icon first, and the
            // fingerprint would then differ even for a correct refusal.
            IconComposerBundle::install(c.archive, project);
            // Reached only if nothing was thrown. An exception of another type isn't caught here
            // and fails the test too.
            ADD_FAILURE() << "installed " << c.what;
        } catch (const FileSystemError& error) {
            EXPECT_NE(error.description().find("corrupt"), std::string::npos) << c.what << ": " << error.description();
        }
        EXPECT_EQ(treeFingerprint(project), before) << c.what;
    }
    // The fingerprint covers the project folder alone, so files that two of the archives aim
    // outside it are looked for by name.
    EXPECT_FALSE(fs::exists(test::temporaryRoot() / "escaped.txt"));
    EXPECT_FALSE(fs::exists(test::temporaryRoot() / "absolute.txt"));
    expectNothingLeftInTheTemporaryFolder();

    // Through the installer the old icon goes first, as it always does; the project is left
    // without an icon, never with part of the archive.
    EXPECT_THROW(AppIconInstaller::install(AppIconInstaller::IconComposer { refused[3].archive }, project), FileSystemError);
    EXPECT_FALSE(fs::exists(project / "AppIcon.icon"));
    EXPECT_EQ(sources(), JSON::array({ "App" }));
}

// The project server zips a project's bundle to send it; what it sends reads the same with
// Info-ZIP's unzip and installs back unchanged.
TEST_F(AppIconInstallerIntegration, ABundleZippedThenUnzippedOrInstalledIsTheSameTree)
{
    describe(R"({"App":{"type":"application","sources":["App"]}})");
    // The expected tree is read from a separate copy, because the installation at the end replaces
    // the bundle in the project.
    const auto original = entriesBelow(makeBundle(test::temporaryRoot() / "original" / "AppIcon.icon"));
    makeBundle(project / "AppIcon.icon");
    // The result can be empty, which is why it is asserted before the first dereference.
    const auto archive = zipArchiveData(project / "AppIcon.icon");
    ASSERT_TRUE(archive);

    const auto file = test::temporaryRoot() / "icon.zip";
    writeText(file, std::string(archive->begin(), archive->end()));
    const auto unzipped = test::temporaryRoot() / "unzipped";
    const auto unzip = test::awaitTask(Process::run({ .arguments = { "unzip", "-q", file.string(), "-d", unzipped.string() } }));
    ASSERT_TRUE(unzip.status.isSuccess()) << "Info-ZIP's unzip (package unzip) is needed: " << unzip.standardError;
    // The archive carries the bundle's folder itself as its top level, not just the contents, and
    // the installer needs that folder to find the bundle.
    EXPECT_EQ(entriesBelow(unzipped / "AppIcon.icon"), original);

    // Installs over the bundle that was zipped, so this also covers replacing an existing one with
    // the same name.
    AppIconInstaller::install(AppIconInstaller::IconComposer { *archive }, project);
    EXPECT_EQ(entriesBelow(project / "AppIcon.icon"), original);
    EXPECT_EQ(sources(), JSON::array({ "App", "AppIcon.icon" }));
}

// The temporary folder is often a tmpfs apart from the projects: a rename cannot cross, so
// the bundle is copied beside its place and renamed there.
TEST_F(AppIconInstallerIntegration, ABundleUnpackedOnAnotherFileSystemStillArrivesWhole)
{
    // mkdtemp replaces the six X's in place, so the string must be writable and holds the real
    // path afterwards.
    std::string pattern = "/dev/shm/vorlix-icon-test-XXXXXX";
    ASSERT_TRUE(::mkdtemp(pattern.data())) << "a tmpfs at /dev/shm is needed for this test";
    // The next test starts with a TMPDIR of its own; the folder on the tmpfs is ours to remove.
    const struct Removed {
        fs::path path;
        // Runs on every way out of the test, including a failed assertion, which returns early.
        // The error code keeps the removal from throwing, since an exception leaving a destructor
        // would end the whole test program.
        ~Removed()
        {
            std::error_code ignored;
            fs::remove_all(path, ignored);
        }
    } otherTemporary { fs::path(pattern) };
    ::setenv("TMPDIR", otherTemporary.path.c_str(), 1);

    describe(R"({"App":{"type":"application","sources":["App"]}})");
    struct stat temporaryFolder {
    }, projectFolder {};
    ASSERT_EQ(::stat(otherTemporary.path.c_str(), &temporaryFolder), 0);
    ASSERT_EQ(::stat(project.c_str(), &projectFolder), 0);
    // Differing device numbers prove that the two folders lie on separate file systems. On a
    // shared one a plain rename would succeed, and the test would pass without exercising the
    // copy.
    ASSERT_NE(temporaryFolder.st_dev, projectFolder.st_dev) << "the test's folders share /dev/shm's file system";
    makeBundle(test::temporaryRoot() / "original" / "Logo.icon");
    const auto archive = zipArchiveData(test::temporaryRoot() / "original" / "Logo.icon");
    ASSERT_TRUE(archive);
    IconComposerBundle::install(*archive, project);
    // The archive's folder is called "Logo.icon", so the trees are compared below their top
    // folders, whose names differ.
    EXPECT_EQ(entriesBelow(project / "AppIcon.icon"), entriesBelow(test::temporaryRoot() / "original" / "Logo.icon"));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(project))
        names.push_back(entry.path().filename().string());
    // A directory is iterated in no specified order, so the names are sorted before they are
    // compared with a fixed list.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string> { "AppIcon.icon", "Project.json" })) << "nothing staged is left beside it";
    expectNothingLeftInTheTemporaryFolder();
}

// Writes the project straight into a folder, without the generator. The icon set must still exist,
// with an empty image list and no "Icon.png", while the bundle goes at the top of the project and
// into the sources.
TEST_F(AppIconInstallerIntegration, ABaseProjectWithAnIconComposerIconGetsItsBundleAndAnIconSetWithoutImages)
{
    const auto folder = test::temporaryRoot() / "p";
    fs::create_directories(folder);
    const auto bundle = zipArchive({ { "Logo.icon/", "" }, { "Logo.icon/icon.json", "{}" } });
    BaseProject("My App", std::nullopt, "1.0", "1", "app.vorlix.new.Proj-1", {}, "26.0", BaseProject::AppIconSource::iconComposer(bundle),
        "blue", {}, SupportedPlatforms(true, false, false, false), {})
        .write(folder);

    EXPECT_EQ(readText(folder / "AppIcon.icon" / "icon.json"), "{}");
    EXPECT_FALSE(fs::exists(folder / "App" / "Assets.xcassets" / "AppIcon.appiconset" / "Icon.png"));
    EXPECT_EQ(
        JSONDecoder::parse(readText(folder / "App" / "Assets.xcassets" / "AppIcon.appiconset" / "Contents.json"))["images"], JSON::array());
    // The target is keyed by the project's name, space included, while its source folder here is
    // plain "App".
    EXPECT_EQ(
        JSONDecoder::parse(readText(folder / "Project.json"))["targets"]["My App"]["sources"], JSON::array({ "App", "AppIcon.icon" }));
}

TEST_F(AppIconInstallerIntegration, GeneratingABaseProjectWithAnIconComposerIconInstallsItBesideTheApp)
{
    const auto bundle = zipArchive({ { "Logo.icon/", "" }, { "Logo.icon/icon.json", "{}" } });
    const BaseProject notes("Notes", std::nullopt, "1.0", "1", "com.example.notes", {}, "26.0",
        BaseProject::AppIconSource::iconComposer(bundle), "#1a2b3c", { { "App.swift", "" } }, SupportedPlatforms(true, false, false, false),
        {});
    const auto generated = XcodeProjectGenerator { "VorlixBuild" }.generate(notes);
    // The generator puts the project in a folder named after it inside the workspace, and the
    // app's own folder below has the same name again.
    const auto projectFolder = generated.workspaceURL / "Notes";
    EXPECT_EQ(readText(projectFolder / "AppIcon.icon" / "icon.json"), "{}");
    const auto iconSet = projectFolder / "Notes" / "Assets.xcassets" / "AppIcon.appiconset";
    EXPECT_EQ(JSONDecoder::parse(readText(iconSet / "Contents.json"))["images"], JSON::array());
    EXPECT_FALSE(fs::exists(iconSet / "Icon.png"));
    EXPECT_TRUE(fs::exists(generated.projectURL / "project.pbxproj"));
    EXPECT_EQ(generated.schemeName, "Notes");
    // A successful generation leaves its workspace to the caller. Removing it here means that the
    // closing check speaks for the failed generation alone.
    fs::remove_all(generated.workspaceURL);

    // An archive that does not install stops the generation and takes its workspace along.
    const BaseProject broken("Notes", std::nullopt, "1.0", "1", "com.example.notes", {}, "26.0",
        BaseProject::AppIconSource::iconComposer({ 'P', 'K', 0 }), std::nullopt, {}, SupportedPlatforms(true, false, false, false), {});
    // As generate() throws, the caller never learns the workspace's path and couldn't remove it,
    // so the generator has to clean up before the error leaves it.
    EXPECT_THROW(XcodeProjectGenerator { "VorlixBuild" }.generate(broken), FileSystemError);
    expectNothingLeftInTheTemporaryFolder();
}

} // namespace
} // namespace vorlix
