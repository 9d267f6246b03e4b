/*
 * Builds the sentences and lists that describe a project to the agent. The two texts about a
 * project's files rest on projectFileListText, which walks the folder anew at each call, and they
 * give nothing when it finds no file. The other functions only turn their arguments into words or
 * a yes or no. No state is kept, so the texts follow what is on disk and what the caller passes
 * in.
 */
#include "AppServer/Projects/AgentContextTexts.h"

#include "AppServer/Repository/AgentProjectGitRepository.h"
#include "ProjectProtocol/Repository/DefaultBranchNames.h"

#include <QString>
#include <QUrl>

#include <algorithm>
#include <system_error>

namespace vorlix {

namespace fs = std::filesystem;

namespace {

// Goes by the leading dot alone. Since collectFiles asks this before descending, a hidden folder
// takes everything below it out of the list.
bool isHidden(const fs::path& entry)
{
    const auto name = entry.filename().string();
    return !name.empty() && name.front() == '.';
}

// The path as a URL's path writes it: "/" stays, a space becomes "%20".
std::string percentEncodedPath(const std::string& path)
{
    QUrl url;
    // DecodedMode takes the path literally, so a "%" that is part of a file name is itself
    // encoded: "a%20b" comes out as "a%2520b" and cannot be mistaken for "a b".
    url.setPath(QString::fromStdString(path), QUrl::DecodedMode);
    return url.path(QUrl::FullyEncoded).toStdString();
}

// Depth first, each folder's entries by name, so that the list is the same every time. Links
// are neither listed nor followed: a link's own type is never a regular file.
void collectFiles(const fs::path& folder, const std::string& prefix, std::vector<std::string>& files)
{
    std::error_code error;
    std::vector<fs::path> entries;
    // The error_code forms keep a folder that cannot be read from throwing: it adds nothing, and a
    // failure halfway keeps the entries read so far.
    for (fs::directory_iterator it(folder, error); !error && it != fs::directory_iterator(); it.increment(error)) {
        if (!isHidden(it->path()))
            entries.push_back(it->path());
    }
    // The order in which a directory is iterated is unspecified. All entries share one parent, so
    // comparing whole paths orders them by name.
    std::sort(entries.begin(), entries.end());
    for (const auto& entry : entries) {
        const auto status = fs::symlink_status(entry, error);
        // An entry that can no longer be examined, for instance one deleted since the listing, is
        // passed over and the walk goes on.
        if (error)
            continue;
        // The prefix carries the path from the project folder down: for "Sources/App/Main.swift"
        // the calls get "", "Sources/" and "Sources/App/". An empty folder leaves no trace in the
        // list.
        const auto relative = prefix + entry.filename().string();
        if (fs::is_regular_file(status))
            files.push_back(relative);
        else if (fs::is_directory(status))
            collectFiles(entry, relative + "/", files);
    }
}

} // namespace

// The names come in this fixed order, whatever order the user picked them in.
std::string platformListText(const SupportedPlatforms& platforms)
{
    std::vector<std::string> names;
    if (platforms.iPhone)
        names.emplace_back("iPhone");
    if (platforms.iPad)
        names.emplace_back("iPad");
    if (platforms.macOS)
        names.emplace_back("Mac");
    if (platforms.watchOS)
        names.emplace_back("Apple Watch");
    if (names.empty())
        return "iPhone";
    if (names.size() == 1)
        return names.front();
    if (names.size() == 2)
        return names[0] + " and " + names[1];
    // For three or more names the loop joins all but the last, "iPhone, iPad", and the return adds
    // ", and Mac".
    std::string text;
    for (std::size_t i = 0; i + 1 < names.size(); ++i)
        text += (i > 0 ? ", " : "") + names[i];
    return text + ", and " + names.back();
}

std::optional<std::string> projectFileListText(const fs::path& projectURL)
{
    std::vector<std::string> files;
    collectFiles(projectURL, "", files);
    if (files.empty())
        return std::nullopt;
    std::string text;
    // The line feed goes before each line but the first, so the list has none at its end and
    // callers can append to it directly.
    for (const auto& file : files)
        text += (text.empty() ? "- " : "\n- ") + percentEncodedPath(file);
    return text;
}

std::optional<std::string> newProjectContextText(
    const SupportedPlatforms& platforms, const SystemAdditions& systemAdditions, const fs::path& projectURL)
{
    // Asked for first, so that no heading is ever written without a list under it.
    auto files = projectFileListText(projectURL);
    if (!files)
        return std::nullopt;
    // Nothing is put between the sentence about `Project.json` and promptText(), so any space or
    // line break there has to come from that text itself.
    return "This is a brand new project. The user selected the following target platforms when creating it: " + platformListText(platforms)
        + ". `Project.json` has been generated to match." + systemAdditions.promptText()
        + "\n\nThe following template files have already been created:\n" + *files;
}

std::optional<std::string> existingFilesContextText(const fs::path& projectURL, bool isOnGitHubDefaultBranch)
{
    auto files = projectFileListText(projectURL);
    if (!files)
        return std::nullopt;
    auto text = "The following files exist in the project:\n" + *files;
    // The instruction follows the list and opens with its own line feed, as the list ends without
    // one.
    if (isOnGitHubDefaultBranch)
        text += "\nThis project is checked out from GitHub on its default branch. Before making any changes to project files, create a new "
                "branch with a short, descriptive name reflecting the work you are about to do (for example: `git checkout -b "
                "add-login-screen`).";
    return text;
}

bool isOnGitHubDefaultBranch(bool isGitHubImport, const std::optional<std::string>& currentBranchName)
{
    // The branch is tested before it is dereferenced; an unknown one ends the expression as false.
    return isGitHubImport && currentBranchName && DefaultBranchNames::contains(*currentBranchName);
}

std::string restoredSnapshotNote(const std::optional<GitCommit::ID>& commitID)
{
    // The second arm is spelled out as a std::string so that both arms of the conditional have the
    // same type.
    const auto version = commitID ? "commit " + commitID->abbreviated() : std::string("an earlier commit");
    return "The user restored this project to " + version
        + " in version history before sending this message. The current files reflect that restored snapshot. Transcript context from "
          "after that point may be stale. Treat the current files as the source of truth and re-read code as needed.";
}

std::string userFileChangeNote(UserFileChange change, const std::vector<ProjectFilePath>& paths)
{
    // The names are worded by the repository class, so a change to its fileNamesText also changes
    // what the agent reads here.
    const auto names = AgentProjectGitRepository::fileNamesText(paths);
    switch (change) {
    case UserFileChange::added:
        return "The user added " + names + " to the project.";
    case UserFileChange::moved:
        return "The user moved " + names + " in the project.";
    case UserFileChange::deleted:
        return "The user deleted " + names + " from the project.";
    }
    // Reached only with a value outside the enumeration. The switch has no default, which lets a
    // compiler warn when a new kind of change is not handled.
    return {};
}

} // namespace vorlix
