/*
 * Checks the exact wording of the texts an agent receives about its project, and the queue that
 * puts reminders ahead of the user's next message. The text functions are called directly, with
 * tables of cases or with small project folders written under a temporary root. The queue is
 * tested on a server fixture, where reminders are kept per project and taking them empties that
 * project's queue. Expected strings are spelled out in full, so a change of wording in the program
 * has to be repeated here.
 */
#include "AppServer/Projects/AgentContextTexts.h"
#include "AppServer/Projects/ProjectFiles.h"
#include "AppServerTestSupport.h"
#include "Support/TemporaryHome.h"
#include "Support/AppServer/RegistryAccess.h"

#include <gtest/gtest.h>

#include <fstream>

namespace vorlix {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps line feeds as they are on every platform. The parent folders are made first
// because the stream would not create them.
void writeContextFile(const fs::path& file, const std::string& text)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// Starts with a line break because it is appended directly to the last row of the file list.
const std::string contextBranchingRule = "\nThis project is checked out from GitHub on its default branch. Before making any changes to project files, "
                                  "create a new branch with a short, descriptive name reflecting the work you are about to do (for example: "
                                  "`git checkout -b add-login-screen`).";

TEST(AgentContextTexts, NamesPlatformsFilesBranchesAndRestoredCommits)
{
    // The flags are iPhone, iPad, Mac and Apple Watch, and the names come out in that order. With
    // no flag set the text still names a platform, iPhone. The comma before "and" appears from
    // three names on.
    const struct {
        const char* name;
        SupportedPlatforms platforms;
        std::string text;
    } platformCases[] = {
        { "none reads as iPhone", SupportedPlatforms(false, false, false, false), "iPhone" },
        { "one", SupportedPlatforms(false, false, true, false), "Mac" },
        { "two joined by and", SupportedPlatforms(true, false, false, true), "iPhone and Apple Watch" },
        { "three with a serial comma", SupportedPlatforms(true, true, true, false), "iPhone, iPad, and Mac" },
        { "all four", SupportedPlatforms(true, true, true, true), "iPhone, iPad, Mac, and Apple Watch" },
    };
    for (const auto& c : platformCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platformListText(c.platforms), c.text);
    }

    // Blanks and line feeds around the name are trimmed, then the whole name has to match:
    // "master\n" counts, "mainline" does not. An unknown branch counts as not being the default,
    // and outside a GitHub import even "main" does not count.
    const struct {
        const char* name;
        bool isGitHubImport;
        std::optional<std::string> branch;
        bool onDefaultBranch;
    } branchCases[] = {
        { "master and a line feed", true, "master\n", true },
        { "main", true, "main", true },
        { "trunk with blanks", true, " trunk ", true },
        { "a work branch", true, "feature/login", false },
        { "a name that only starts like one", true, "mainline", false },
        { "the branch is not known", true, std::nullopt, false },
        { "not a GitHub project", false, "main", false },
    };
    for (const auto& c : branchCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isOnGitHubDefaultBranch(c.isGitHubImport, c.branch), c.onDefaultBranch);
    }

    // Common to all three cases. It starts with a space because the commit's name stands directly
    // before it.
    const std::string restoredTail = " in version history before sending this message. The current files reflect that restored snapshot. "
                                     "Transcript context from after that point may be stale. Treat the current files as the source of truth "
                                     "and re-read code as needed.";
    // The cut applies only above eight characters: "abcdef12" gets no ellipsis, while the
    // forty-character one keeps "01234567" and gains a single ellipsis character.
    const struct {
        const char* name;
        std::optional<GitCommit::ID> commit;
        std::string version;
    } restoreCases[] = {
        { "eight characters stay whole", GitCommit::ID("abcdef12"), "commit abcdef12" },
        { "forty are cut to eight and an ellipsis", GitCommit::ID("0123456789abcdef0123456789abcdef01234567"), "commit 01234567\u2026" },
        { "no commit", std::nullopt, "an earlier commit" },
    };
    for (const auto& c : restoreCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(restoredSnapshotNote(c.commit), "The user restored this project to " + c.version + restoredTail);
    }
}

TEST(AgentContextTexts, ListsTheVisibleFilesOfAProject)
{
    const auto root = test::temporaryRoot();
    // Only hidden entries: no list, and so no context text at all.
    const auto hidden = root / "hidden";
    // A file in a hidden folder, a hidden file and an empty folder: none of them makes a row.
    writeContextFile(hidden / ".git" / "HEAD", "ref: refs/heads/main\n");
    writeContextFile(hidden / ".gitignore", "build/\n");
    fs::create_directories(hidden / "Empty");
    EXPECT_EQ(projectFileListText(hidden), std::nullopt);
    // Even with the branching rule asked for, an empty list gives no text, so the rule is not sent
    // alone.
    EXPECT_EQ(existingFilesContextText(hidden, true), std::nullopt);
    EXPECT_EQ(newProjectContextText(SupportedPlatforms(), SystemAdditions(), hidden), std::nullopt);
    // A folder that does not exist is treated like one with nothing to list and does not throw.
    EXPECT_EQ(projectFileListText(root / "missing"), std::nullopt);

    const auto project = root / "project";
    writeContextFile(project / "App" / "My View.swift", "struct MyView {}\n");
    writeContextFile(project / "Project.json", "{}\n");
    writeContextFile(project / "App" / ".DS_Store", "");
    writeContextFile(project / ".build" / "cache.swift", "");
    // The link points to a file that is itself listed, and is still left out.
    fs::create_symlink(project / "Project.json", project / "Link.json");
    // Of the five entries written, two remain. Paths are relative to the project, the space
    // becomes %20, and there is no line break after the last row.
    const std::string files = "- App/My%20View.swift\n- Project.json";
    EXPECT_EQ(projectFileListText(project), files);

    EXPECT_EQ(existingFilesContextText(project, false), "The following files exist in the project:\n" + files);
    EXPECT_EQ(existingFilesContextText(project, true), "The following files exist in the project:\n" + files + contextBranchingRule);

    const std::string lead = "This is a brand new project. The user selected the following target platforms when creating it: iPhone and iPad. "
                             "`Project.json` has been generated to match.";
    const std::string heading = "\n\nThe following template files have already been created:\n";
    // Additions that are all off contribute nothing, so the heading follows the lead directly.
    EXPECT_EQ(newProjectContextText(SupportedPlatforms(true, true, false, false), SystemAdditions(), project), lead + heading + files);
    SystemAdditions additions;
    additions.widgets = true;
    additions.liveActivities = true;
    const auto withAdditions = newProjectContextText(SupportedPlatforms(true, true, false, false), additions, project);
    // The additions' text is joined to the lead with no separator, which is why it has to begin
    // with a space itself, as the next check demands.
    EXPECT_EQ(withAdditions, lead + additions.promptText() + heading + files);
    EXPECT_TRUE(additions.promptText().starts_with(" "));
}

// Only the last part of each path is named, and equal names are merged: four paths to a.swift and
// b.swift give two names. They keep the order in which they first appear. Three names get a comma
// before the "&", and the closing words follow the change: "to", "in" or "from" the project.
TEST(AgentContextTexts, NamesTheUsersFileChangesOnce)
{
    const struct {
        const char* name;
        UserFileChange change;
        std::vector<ProjectFilePath> paths;
        std::string text;
    } cases[] = {
        { "one name for two paths", UserFileChange::added, { ProjectFilePath("Views/Login.swift"), ProjectFilePath("Login.swift") },
            "The user added Login.swift to the project." },
        { "two names", UserFileChange::moved,
            { ProjectFilePath("a.swift"), ProjectFilePath("Views/a.swift"), ProjectFilePath("b.swift"), ProjectFilePath("Views/b.swift") },
            "The user moved a.swift & b.swift in the project." },
        { "three names", UserFileChange::deleted, { ProjectFilePath("a"), ProjectFilePath("b"), ProjectFilePath("c") },
            "The user deleted a, b, & c from the project." },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(userFileChangeNote(c.change, c.paths), c.text);
    }
}

// Reminders are held per project. Taking them returns one part for each, in the order they were
// added and with the user's own parts last, and clears that project's queue.
TEST(AgentReminders, GoAheadOfTheNextMessageOnceAndARestoreReplacesThem)
{
    test::ServerFixture fixture;
    auto& server = *fixture.server;
    const AgentProject::ID project("p1");
    const AgentProject::ID other("p2");
    const std::vector<ContentPart> message { ContentPart::text("Make it blue") };

    // Nothing queued: the parts as they came.
    EXPECT_EQ(AppServerTestAccess::projectFiles(server).takeReminderText(project, message), message);

    server.projectFiles().addReminder({ "first", AgentReminder::Source::newProjectScaffold }, project);
    server.projectFiles().addReminder({ "second", AgentReminder::Source::other }, project);
    server.projectFiles().addReminder({ "elsewhere", AgentReminder::Source::other }, other);
    EXPECT_TRUE(AppServerTestAccess::projectFiles(server).hasPendingReminder(project, AgentReminder::Source::newProjectScaffold));
    // The other project does have a reminder, but from a different source: the question is about
    // project and source together.
    EXPECT_FALSE(AppServerTestAccess::projectFiles(server).hasPendingReminder(other, AgentReminder::Source::newProjectScaffold));
    const std::vector<ContentPart> expected { ContentPart::text("<system-reminder>\nfirst\n</system-reminder>"),
        ContentPart::text("<system-reminder>\nsecond\n</system-reminder>"), ContentPart::text("Make it blue") };
    EXPECT_EQ(AppServerTestAccess::projectFiles(server).takeReminderText(project, message), expected);
    // A second take finds the queue empty and returns the message unchanged, so no reminder is
    // sent twice.
    EXPECT_EQ(AppServerTestAccess::projectFiles(server).takeReminderText(project, message), message);
    EXPECT_FALSE(AppServerTestAccess::projectFiles(server).hasPendingReminder(project, AgentReminder::Source::newProjectScaffold));
    // Emptying one project's queue leaves the other's reminder waiting.
    EXPECT_EQ(server.projectFiles().reminders().pending(other).size(), 1u);

    // A restore's note replaces everything pending, the new project's context included.
    server.projectFiles().addReminder({ "scaffold", AgentReminder::Source::newProjectScaffold }, project);
    server.projectFiles().addReminder({ "added", AgentReminder::Source::other }, project);
    // Both reminders queued just above are dropped, whatever their source, and the restore's note
    // is the only one left.
    server.projectFiles().reminders().replaceAll(project, { "restored", AgentReminder::Source::other });
    EXPECT_EQ(server.projectFiles().reminders().pending(project), (std::vector<AgentReminder> { { "restored", AgentReminder::Source::other } }));

    // Asking about a project the server has never seen answers with an idle state.
    EXPECT_TRUE(server.projectFiles().restoreState(AgentProject::ID("unknown")).isIdle());
}

} // namespace
} // namespace vorlix
