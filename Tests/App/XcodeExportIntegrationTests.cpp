/*
 * Exports agent and classic projects into folders under HOME, then checks what was written, what
 * was reported and what had to be left alone. The earlier tests await
 * XcodeProjectFileDocument::load and call exportTo themselves. The later ones go through
 * ExportAsXcodeProjectSheetModifier inside ExportRig, which answers the save panel with a preset
 * path and counts finished exports. Agent projects are laid out on disk in the folder
 * ProjectStorage gives for their identifier, while classic ones come from the rig's session. Both
 * routes look for leftover working folders beside the target, because a failed export must leave
 * nothing there.
 */
#include "App/ClassicSendRig.h"

#include "App/Projects/ExportAsXcodeProjectSheetModifier.h"
#include "App/Projects/XcodeProjectFileDocument.h"
#include "AppServer/Server/AppServer.h"
#include "ProjectProtocol/Storage/ProjectStorage.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QMessageBox>
#include <QWidget>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace vorlix {
namespace {

namespace fs = std::filesystem;
using test::awaitTask;
using test::ClassicSendRig;
using test::spinUntil;

// A file that cannot be opened gives an empty string instead of an error, so comparing with the
// expected text is also the check that the file exists.
std::string readText(const fs::path& file)
{
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// An output stream creates no folders, so the parents are made first. The stream is a temporary,
// closed at the end of its statement, so the text is on disk before the caller goes on.
void writeText(const fs::path& file, const std::string& text)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

// The one ".xcodeproj" directly in the folder.
std::optional<fs::path> xcodeProject(const fs::path& folder)
{
    // Looks one level deep only. A folder that does not exist makes the iterator throw, so "no
    // project" is told only of a folder that is there.
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".xcodeproj")
            return entry.path();
    return std::nullopt;
}

// An agent project of the local server as its folder holds it: the description, the app's
// source, and files of the user's beside them.
fs::path makeAgentProject(const std::string& id)
{
    const fs::path folder = *ProjectStorage::projectURL(AgentProjectID(id));
    fs::create_directories(folder);
    // The four platform flags stand for iPhone, iPad, Mac and Apple Watch in that order, so this
    // is an iPhone project.
    const BaseProject project("Weather", std::nullopt, "1.0", "1", "com.example.weather", {}, "17.0", std::nullopt, std::nullopt,
        { BaseProject::File { "App/App.swift", "import SwiftUI" } }, SupportedPlatforms(true, false, false, false), SystemAdditions {});
    project.write(folder);
    for (const auto& file : project.files)
        file.write(folder);
    // Neither file is named in the project's description. Finding both in the export shows that
    // the folder's contents are copied, not just the files the description lists, and that a
    // leading dot does not exclude one.
    writeText(folder / ".notes", "hidden");
    writeText(folder / "README.md", "read me");
    return folder;
}

// No working folder is left beside the exported one.
bool hasStaging(const fs::path& folder)
{
    // The prefix may stand anywhere in the name, and subfolders are not searched. Callers
    // therefore pass the parent of the export target, not the target itself.
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().find(XcodeProjectFileDocument::stagingPrefix) != std::string::npos)
            return true;
    return false;
}

// Blanks and line breaks are trimmed at both ends, and each slash becomes a hyphen, so "//" turns
// into "--". A name with nothing left after trimming falls back to "Project".
TEST(XcodeExport, TheFolderNameIsTheProjectsNameMadeSafe)
{
    const struct {
        const char* name;
        std::string projectName;
        std::string filename;
    } cases[] = {
        { "only spaces and line breaks", "  \n\t ", "Project" },
        { "a slash", "A/B", "A-B" },
        { "blanks around", " My App\n", "My App" },
        { "only slashes", "//", "--" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(XcodeProjectFileDocument::makeDefaultFilename(c.projectName), c.filename);
    }
    // The document can only be written: reading one is refused with an error.
    EXPECT_THROW(XcodeProjectFileDocument::read(), XcodeProjectFileDocument::ExportError);
}

TEST(XcodeExport, AnAgentProjectIsExportedWithEveryTopLevelEntryAndNamedByItsIdentifierWhenUnlisted)
{
    ClassicSendRig rig;
    const fs::path folder = makeAgentProject("a1");
    // The session does not list "a1", so the name falls back to the identifier although the
    // description on disk says "Weather".
    const auto document = awaitTask(XcodeProjectFileDocument::load(ProjectReference(AgentProjectID("a1")), *rig.session, nullptr));
    EXPECT_EQ(document->name, "a1");
    EXPECT_EQ(document->defaultFilename, "a1");
    ASSERT_TRUE(std::holds_alternative<XcodeProjectFileDocument::Source::Agent>(document->source.value));
    EXPECT_EQ(std::get<XcodeProjectFileDocument::Source::Agent>(document->source.value).folder, folder);

    // Only the parent is created. The target must not exist yet, as exportTo refuses a destination
    // that is already there.
    const fs::path target = fs::path(std::getenv("HOME")) / "Exports" / "a1";
    fs::create_directories(target.parent_path());
    document->exportTo(target);
    EXPECT_FALSE(document->generationError);
    EXPECT_TRUE(xcodeProject(target));
    EXPECT_EQ(readText(target / ".notes"), "hidden");
    EXPECT_EQ(readText(target / "README.md"), "read me");
    EXPECT_EQ(readText(target / "App" / "App.swift"), "import SwiftUI");
    EXPECT_FALSE(hasStaging(target.parent_path()));
    // The project itself is untouched.
    EXPECT_FALSE(xcodeProject(folder));
}

TEST(XcodeExport, AClassicProjectIsAnIPhoneAppOfItsRecordWithTheDefaultMinimumVersion)
{
    // The emptied minimum version makes the export choose its default, which shows up below as
    // deployment target 26.0.
    ClassicSendRig rig("import SwiftUI\n@main struct A: App {}", [](JSON& content) { content["min_os_version"] = ""; });
    ClassicProject record = rig.session->projects().at(ClassicProjectID("p1"));
    // The record is a copy: changing it has no effect on the session until store hands it back, so
    // this must happen before load.
    record.version = "3.1";
    rig.session->store({}, {}, { record });
    const Console::Capture quiet;
    const auto document = awaitTask(XcodeProjectFileDocument::load(ProjectReference(ClassicProjectID("p1")), *rig.session, nullptr));
    EXPECT_EQ(document->bundleID, "app.vorlix.deploy.p1");
    EXPECT_EQ(document->version, "3.1") << "the record's version, not the stream's";

    const fs::path target = fs::path(std::getenv("HOME")) / "Demo";
    document->exportTo(target);
    const auto project = xcodeProject(target);
    ASSERT_TRUE(project);
    const std::string settings = readText(*project / "project.pbxproj");
    EXPECT_NE(settings.find("IPHONEOS_DEPLOYMENT_TARGET = 26.0"), std::string::npos);
    EXPECT_NE(settings.find("app.vorlix.deploy.p1"), std::string::npos);
    // In Xcode's settings 1 is iPhone and 2 is iPad. The semicolon belongs to the search, since
    // "1,2" would otherwise match too.
    EXPECT_NE(settings.find("TARGETED_DEVICE_FAMILY = 1;"), std::string::npos) << "iPhone only";
    EXPECT_EQ(settings.find("MACOSX_DEPLOYMENT_TARGET"), std::string::npos);
    // The test does not fix where the source lies, so the whole export is searched. If no
    // App.swift turns up, the string stays empty and the comparison fails.
    std::string source;
    for (const auto& entry : fs::recursive_directory_iterator(target))
        if (entry.path().filename() == "App.swift")
            source = readText(entry.path());
    EXPECT_EQ(source, "import SwiftUI\n@main struct A: App {}");
}

TEST(XcodeExport, NeverWritesOverWhatIsThereNorOutsideTheChosenFolder)
{
    ClassicSendRig rig;
    makeAgentProject("a1");
    const auto document = awaitTask(XcodeProjectFileDocument::load(ProjectReference(AgentProjectID("a1")), *rig.session, nullptr));
    const fs::path place = fs::path(std::getenv("HOME")) / "Place";
    writeText(place / "Taken" / "mine.txt", "keep");
    // One target exists already, one ends in "..", and joining an empty name leaves a path that
    // ends in a separator and has no file name.
    const struct {
        const char* name;
        fs::path target;
        XcodeProjectFileDocument::ExportError::Case error;
    } cases[] = {
        { "an existing folder", place / "Taken", XcodeProjectFileDocument::ExportError::Case::destinationExists },
        { "a parent folder", place / "..", XcodeProjectFileDocument::ExportError::Case::invalidDestination },
        { "no name", place / "", XcodeProjectFileDocument::ExportError::Case::invalidDestination },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            document->exportTo(c.target);
            // Reached only when exportTo returns without throwing. The failure is recorded and the
            // remaining cases still run.
            ADD_FAILURE() << "exported";
        } catch (const XcodeProjectFileDocument::ExportError& error) {
            EXPECT_EQ(error.errorCase(), c.error);
        }
    }
    // The refusal must come before any writing: the user's file keeps its text, and no App folder
    // is merged in beside it.
    EXPECT_EQ(readText(place / "Taken" / "mine.txt"), "keep");
    EXPECT_FALSE(fs::exists(place / "Taken" / "App"));
    EXPECT_FALSE(hasStaging(place));
}

// The export as the windows run it, with the save panel answered by the test.
struct ExportRig {
    ClassicSendRig classic;
    QWidget host;
    std::vector<std::string> offered;
    // Empty stands for a cancelled panel.
    std::optional<fs::path> answer;
    // Declared after the session rig and the host so that it is destroyed before them, as it
    // refers to both.
    std::unique_ptr<ExportAsXcodeProjectSheetModifier> modifier;
    int finished = 0;

    ExportRig()
    {
        modifier = std::make_unique<ExportAsXcodeProjectSheetModifier>(
            ExportAsXcodeProjectSheetModifier::Services { [this] { return classic.session.get(); }, {},
                [this](QWidget*, const std::string& name, std::function<void(std::optional<fs::path>)> chosen) {
                    offered.push_back(name);
                    chosen(answer);
                } },
            &host);
        // Counts every ending, whether failed, cancelled or written. Tests that run several
        // exports wait for the next number.
        modifier->onFinished = [this] { ++finished; };
    }
    std::string alertText() const { return modifier->failureAlert() ? modifier->failureAlert()->informativeText().toStdString() : ""; }
};

TEST(XcodeExport, FailuresAreShownAfterThePanelAndACancelledPanelEndsQuietly)
{
    ExportRig rig;
    const Console::Capture quiet;
    // A classic project the session does not list.
    rig.modifier->setProjectReference(ProjectReference(ClassicProjectID("gone")));
    // The project is looked up before the panel opens, so a missing one ends the run with no name
    // offered.
    ASSERT_TRUE(spinUntil([&] { return rig.finished == 1; }));
    EXPECT_TRUE(rig.offered.empty());
    EXPECT_EQ(rig.alertText(), "The project could not be found.");
    EXPECT_FALSE(rig.modifier->projectReference());
    rig.modifier->failureAlert()->buttons().front()->click();
    // The error is cleared when the alert is dismissed, which may take some turns of the event
    // loop.
    EXPECT_TRUE(spinUntil([&] { return !rig.modifier->exportError(); }));

    // Cancelled: nothing is written and nothing is said.
    makeAgentProject("a1");
    // No answer has been set yet, so the panel reports a cancellation.
    rig.modifier->setProjectReference(ProjectReference(AgentProjectID("a1")));
    ASSERT_TRUE(spinUntil([&] { return rig.finished == 2; }));
    // Exactly one name in total: the missing project before it never reached the panel.
    EXPECT_EQ(rig.offered, std::vector<std::string> { "a1" });
    EXPECT_FALSE(rig.modifier->failureAlert());
    EXPECT_FALSE(rig.modifier->document());

    // A project folder whose description is broken fails to generate: said once the panel closed.
    writeText(*ProjectStorage::projectURL(AgentProjectID("a2")) / "Project.json", "{ broken");
    rig.answer = fs::path(std::getenv("HOME")) / "Broken";
    rig.modifier->setProjectReference(ProjectReference(AgentProjectID("a2")));
    // The panel is answered this time, so the work behind it has to end before the count moves,
    // and the wait is given a longer limit.
    ASSERT_TRUE(spinUntil([&] { return rig.finished == 3; }, std::chrono::seconds(20)));
    EXPECT_NE(rig.alertText(), "");
    EXPECT_EQ(rig.modifier->failureAlert()->text().toStdString(), "Failed to Export Project");
    // A failed generation leaves neither a half-written target nor a working folder beside it.
    EXPECT_FALSE(fs::exists(*rig.answer));
    EXPECT_FALSE(hasStaging(rig.answer->parent_path()));
}

// The panel closes before the folder is written: a note says when it is there, and where.
TEST(XcodeExport, AWrittenFolderIsToldWithItsPlace)
{
    ExportRig rig;
    makeAgentProject("a3");
    rig.answer = fs::path(std::getenv("HOME")) / "Exports" / "Weather";
    fs::create_directories(rig.answer->parent_path());
    rig.modifier->setProjectReference(ProjectReference(AgentProjectID("a3")));
    ASSERT_TRUE(spinUntil([&] { return rig.finished == 1; }, std::chrono::seconds(20)));
    EXPECT_TRUE(xcodeProject(*rig.answer));
    EXPECT_FALSE(rig.modifier->failureAlert());
    QMessageBox* note = rig.modifier->doneNote();
    ASSERT_TRUE(note);
    EXPECT_EQ(note->text(), "Exported as Xcode Project");
    // The note quotes the last part of the chosen path and then gives its parent: for
    // Exports/Weather it names Weather and the full path of Exports.
    EXPECT_EQ(note->informativeText().toStdString(), "\u201CWeather\u201D is in " + rig.answer->parent_path().string() + ".");
}

// The save panel opens in the user's Documents folder, or at home where there is none: never in
// whatever folder the program was started from.
TEST(XcodeExport, TheSavePanelOpensInDocumentsOrAtHome)
{
    // HOME must point to a throwaway home here, because the Documents folder in it is deleted with
    // all it holds.
    const fs::path home = std::getenv("HOME");
    const fs::path documents = home / "Documents";
    fs::remove_all(documents);
    // The order matters: the first pass needs Documents to be absent, and the second creates it.
    for (const bool hasDocuments : { false, true }) {
        SCOPED_TRACE(hasDocuments ? "with Documents" : "without Documents");
        if (hasDocuments)
            fs::create_directories(documents);
        QWidget host;
        ExportAsXcodeProjectSheetModifier::savePanel()(&host, "Weather", [](std::optional<fs::path>) { });
        // The call returns while the panel is still open, so the panel is found among the host's
        // children by its object name.
        auto* panel = host.findChild<QFileDialog*>("xcode-export-panel");
        ASSERT_TRUE(panel);
        // Links in the expected path are resolved before comparing, as a home reached through a
        // link would otherwise differ in spelling.
        EXPECT_EQ(fs::path(panel->directory().absolutePath().toStdString()), fs::weakly_canonical(hasDocuments ? documents : home));
        panel->reject();
    }
}

} // namespace
} // namespace vorlix
