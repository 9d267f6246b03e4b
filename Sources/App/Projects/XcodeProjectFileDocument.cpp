/*
 * Gathers what an Xcode export needs from a classic or an agent project, generates the Xcode
 * project and puts its folder in place. load fills the document: an agent project is ready at
 * once, while a classic one waits in loadClassic for its content. The kind held in source then
 * decides how writeProject calls the generator. exportTo wraps writeProject with a working folder
 * and a final rename, so it is the entry that protects what already exists at the target, whereas
 * writeProject replaces it.
 */
#include "App/Projects/XcodeProjectFileDocument.h"

#include "App/Projects/ClassicProjectContent.h"
#include "ProjectProtocol/Storage/ProjectStorage.h"
#include "Base/Core/UUID.h"
#include "Base/Text/Text.h"
#include "BuildPipeline/Build/BuildProject.h"
#include "Service/Session/Session.h"
#include "Foundation/Utilities/DisplayDescription.h"
#include "XcodeProject/Generator/XcodeProjectGenerator.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <system_error>

namespace vorlix {

namespace fs = std::filesystem;

namespace {

// Removes a working folder; what cannot be removed is left for the system's cleaning.
void removeQuietly(const fs::path& folder)
{
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

// Puts the generated folder at `destination`: moved when it lies on the same file system
// (the generator's folder goes away right after), copied otherwise.
void moveOrCopy(const fs::path& from, const fs::path& destination)
{
    // Any rename error leads to the copy, not just a move across file systems; if the copy fails
    // as well, its exception reaches the caller. Symbolic links are copied as links, not followed.
    std::error_code moved;
    fs::rename(from, destination, moved);
    if (!moved)
        return;
    fs::copy(from, destination, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

// Wraps a finished document in a Task, so load can stay a plain function that throws its lookup
// errors at the call rather than at the await.
Task<std::shared_ptr<XcodeProjectFileDocument>> ready(std::shared_ptr<XcodeProjectFileDocument> document)
{
    co_return std::move(document);
}

} // namespace

std::string XcodeProjectFileDocument::ExportError::description() const
{
    switch (m_case) {
    case Case::fileReadUnsupported: return "Importing exported projects is not supported.";
    case Case::agentProjectDirectoryMissing: return "Failed to find the agent project directory.";
    case Case::projectNotFound: return "The project could not be found.";
    case Case::destinationExists: return "A file or folder with that name already exists there.";
    case Case::invalidDestination: return "The project cannot be saved under that name.";
    }
    return {};
}

void XcodeProjectFileDocument::read()
{
    throw ExportError::fileReadUnsupported();
}

std::string XcodeProjectFileDocument::makeDefaultFilename(const std::string& name)
{
    // For example, " Notes/Tasks " becomes "Notes-Tasks", and a name of blanks becomes "Project".
    // A lone "/" gives "-", which is not empty and so is kept.
    std::string filename = trimmed(name);
    for (char& c : filename) {
        if (c == '/')
            c = '-';
    }
    return filename.empty() ? "Project" : filename;
}

Task<std::shared_ptr<XcodeProjectFileDocument>> XcodeProjectFileDocument::load(ProjectReference reference, VorlixClient::Session& session,
    std::shared_ptr<EditorSocketConnection> socketConnection, std::stop_token stop)
{
    auto document = std::make_shared<XcodeProjectFileDocument>();
    if (const auto classicID = reference.classicProjectID()) {
        const auto projects = session.projects();
        const auto found = projects.find(*classicID);
        if (found == projects.end())
            throw ExportError::projectNotFound();
        auto loading = ClassicProjectContent::load(classicID->rawValue(), session, std::move(socketConnection), std::move(stop));
        return loadClassic(std::move(document), found->second, std::move(loading));
    }
    const std::string identifier = reference.agentProjectID()->base;
    const auto folder = ProjectStorage::projectURL(AgentProjectID(identifier));
    if (!folder)
        throw ExportError::agentProjectDirectoryMissing();
    const auto& agentProjects = session.agentProjects();
    const auto listed = agentProjects.find(AgentProjectID(identifier));
    // An unlisted project is still exported, under its identifier. Version, bundle identifier and
    // icon stay unset, since writeProject passes the generator just the folder for an agent
    // project.
    document->name = listed == agentProjects.end() ? identifier : listed->second.name;
    document->source = Source { Source::Agent { *folder } };
    document->defaultFilename = makeDefaultFilename(document->name);
    return ready(std::move(document));
}

Task<std::shared_ptr<XcodeProjectFileDocument>> XcodeProjectFileDocument::loadClassic(
    std::shared_ptr<XcodeProjectFileDocument> document, ClassicProject record, Task<ClassicProjectContent> loading)
{
    const ClassicProjectContent content = co_await std::move(loading);
    const auto messages = content.capabilityMessages;
    auto capabilities
        = BaseProject::capabilitiesForKeys(content.capabilityKeys, [&messages](const std::string& key) -> std::optional<std::string> {
              // A key without a message is reported as nullopt, which keeps it distinct from a key
              // whose message is empty.
              const auto found = messages.find(key);
              return found == messages.end() ? std::nullopt : std::optional(found->second);
          });
    document->source = Source { LoadedClassicSource { content.code, content.minOSVersion, std::move(capabilities), content.accentColor } };
    // Name, version, identifier and icon come from the session's record; code, minimum OS,
    // capabilities and accent colour come from the loaded content. An identifier "abc" gives the
    // bundle identifier "app.vorlix.deploy.abc".
    document->name = record.name;
    document->version = record.version;
    document->bundleID = "app.vorlix.deploy." + record.id.rawValue();
    document->appIconSource = BuildProject(record).appIconInput();
    document->defaultFilename = makeDefaultFilename(document->name);
    co_return std::move(document);
}

void XcodeProjectFileDocument::writeProject(const fs::path& destination) const
{
    const XcodeProjectGenerator generator { std::string(generatorPrefix) };
    XcodeProjectGenerator::GeneratedProject generated;
    if (const auto* classic = std::get_if<LoadedClassicSource>(&source.value)) {
        // An empty minimum becomes "26.0"; any other value, such as "17.0", is passed on as it is.
        const std::string minOS = classic->minOSVersion.empty() ? std::string(defaultVersionString) : classic->minOSVersion;
        const BaseProject project(name, std::nullopt, version, "1", bundleID, classic->capabilities, minOS, appIconSource,
            classic->accentColor, { BaseProject::File { "App.swift", classic->code } }, SupportedPlatforms(true, false, false, false),
            SystemAdditions {});
        generated = generator.generate(project);
    } else {
        generated = generator.generate(std::get<Source::Agent>(source.value).folder);
    }
    std::exception_ptr failure;
    try {
        // symlink_status looks at the link itself, so a dangling link also counts as present, and
        // remove_all deletes the link rather than what it points to.
        if (fs::exists(fs::symlink_status(destination)))
            fs::remove_all(destination);
        // The folder around the generated project is moved, not just the project, so the files
        // beside it come along.
        moveOrCopy(generated.projectURL.parent_path(), destination);
    } catch (...) {
        failure = std::current_exception();
    }
    // Runs whether or not the move succeeded, which is why the exception is held until after it.
    // It must follow the move, as the files are taken from the generator's output.
    removeQuietly(generated.workspaceURL);
    if (failure)
        std::rethrow_exception(failure);
}

void XcodeProjectFileDocument::exportTo(const fs::path& target)
{
    const fs::path filename = target.filename();
    const std::string component = filename.string();
    // "/home/me/" has an empty last component, "/home/.." ends in "..", and a bare "MyApp" has no
    // parent folder to stage in; each is refused before anything is written.
    if (target.empty() || component.empty() || component == "." || component == ".." || !target.has_parent_path())
        throw ExportError::invalidDestination();
    const fs::path folder = target.parent_path();
    // An early answer that saves generating a project for nothing. The rename below makes the
    // binding check, as something may appear at the target in the meantime.
    if (fs::exists(fs::symlink_status(target)))
        throw ExportError::destinationExists();

    // Beside the target, so that the last step is a rename within one file system.
    const fs::path staging = folder / ("." + std::string(stagingPrefix) + UUID::random().uuidString());
    // Creates one level only, so the chosen parent folder must already exist.
    fs::create_directory(staging);
    const fs::path written = staging / filename;
    try {
        writeProject(written);
    } catch (...) {
        // Covers whatever writeProject throws, file system errors included; a failed rename
        // further down is thrown without being recorded here.
        generationError = displayDescription(std::current_exception());
        removeQuietly(staging);
        throw;
    }
    // With RENAME_NOREPLACE the kernel checks and renames in one step, failing with EEXIST instead
    // of overwriting.
    if (::renameat2(AT_FDCWD, written.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
        // Saved at once, because the clean-up makes system calls that can change errno.
        const int code = errno;
        removeQuietly(staging);
        if (code == EEXIST)
            throw ExportError::destinationExists();
        throw fs::filesystem_error("Could not save the project", written, target, std::error_code(code, std::generic_category()));
    }
    // The project has been renamed out of the working folder, so this removes just the shell left
    // behind.
    removeQuietly(staging);
}

} // namespace vorlix
