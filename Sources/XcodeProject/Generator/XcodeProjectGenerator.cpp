/*
 * Turns a project folder or a base project into an Xcode project inside a fresh temporary
 * workspace. Both ways run in the same order: fill the workspace, read the description into typed
 * form, adjust its settings, validate, then write the project and its property lists. Adjusting
 * comes before validating, so that what is checked is what gets written. Until the result is
 * complete a guard owns the workspace and removes it when a step throws; on success the caller
 * receives its path.
 */
#include "XcodeProject/Generator/XcodeProjectGenerator.h"

#include "Base/Core/UUID.h"
#include "Base/Files/AppPaths.h"
#include "Base/Files/FileSystemError.h"
#include "Base/Files/PathSafety.h"
#include "Base/JSON/DecodingError.h"
#include "Base/JSON/JSONParser.h"
#include "XcodeProject/BaseProject/BaseProject.h"
#include "XcodeProject/Generator/XcodeProjectWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace vorlix {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view descriptionFileName = "Project.json";
// Far beyond any description an agent writes; refusing more keeps a runaway file out of memory.
constexpr off_t maximumDescriptionSize = 64 * 1024 * 1024;

std::string readWholeFile(const fs::path& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw FileSystemError("read", path, errno);
    // The checks run on the open descriptor, not the path, so they concern the very file that is
    // read.
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        // close() may change errno, so the value is saved first.
        const int error = errno;
        ::close(fd);
        throw FileSystemError("read", path, error);
    }
    if (!S_ISREG(status.st_mode) || status.st_size > maximumDescriptionSize) {
        ::close(fd);
        throw FileSystemError("read", path, S_ISREG(status.st_mode) ? EFBIG : EISDIR);
    }
    std::string text;
    char buffer[65536];
    for (;;) {
        const auto count = ::read(fd, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            ::close(fd);
            throw FileSystemError("read", path, error);
        }
        if (count == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(count));
        // The size was taken before reading and the file may have grown since, so the limit
        // applies to the bytes received too.
        if (text.size() > static_cast<std::size_t>(maximumDescriptionSize)) {
            ::close(fd);
            throw FileSystemError("read", path, EFBIG);
        }
    }
    ::close(fd);
    return text;
}

// Only whether the bytes are JSON at all: what they describe is the loader's to judge.
void checkSyntax(const fs::path& file)
{
    const auto text = readWholeFile(file);
    try {
        (void)parseJSONText<JSON>(text, 512);
    } catch (const DecodingError& error) {
        // Other decoding errors pass silently here; the loader parses the file again and judges it
        // itself.
        if (error.errorCase() == DecodingError::Case::dataCorrupted)
            throw XcodeProjectGenerator::GenerationError::invalidJSON(error.debugDescription());
    }
}

void setIfAbsent(ProjectDescription::SettingTable& table, const std::string& key, std::string value)
{
    // Only this exact key in this one table counts: a value in a configuration's table does not
    // hold back the default.
    if (!table.contains(key))
        table[key] = std::move(value);
}

// Removes a workspace that never reached the caller.
class WorkspaceGuard {
public:
    explicit WorkspaceGuard(fs::path path) : m_path(std::move(path)) { }
    ~WorkspaceGuard()
    {
        if (m_path.empty())
            return;
        // The error code form is used because the destructor may run during unwinding, when a
        // second exception would end the program.
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    WorkspaceGuard(const WorkspaceGuard&) = delete;
    WorkspaceGuard& operator=(const WorkspaceGuard&) = delete;
    void release() { m_path.clear(); }

private:
    fs::path m_path;
};

} // namespace

std::string XcodeProjectGenerator::GenerationError::description() const
{
    if (m_case == Case::invalidJSON)
        return "Project.json is not valid JSON: " + m_detail;
    return "Project.json failed validation:\n" + m_detail;
}

fs::path XcodeProjectGenerator::makeWorkspace() const
{
    const auto folder = AppPaths::temporary() / (workspacePrefix + "-" + UUID::random().uuidString());
    // Made here and nowhere else: an entry already under that name is never taken over.
    if (::mkdir(folder.c_str(), 0700) != 0)
        throw FileSystemError("create the workspace", folder, errno);
    return folder;
}

// The identity "-" signs ad hoc, without a certificate. The sdk condition limits it to macOS
// builds, so a target that also supports iOS is not affected there, and a value already given
// under this key wins.
void XcodeProjectGenerator::applyLocalMacSigning(ProjectDescription& project)
{
    for (auto& target : project.targets) {
        const bool mac = target.platform == ProjectDescription::Platform::macOS || target.supports(ProjectDescription::Destination::macOS);
        if (mac)
            setIfAbsent(target.settings.base, "CODE_SIGN_IDENTITY[sdk=macosx*]", "-");
    }
}

std::vector<ProjectDiagnostic> XcodeProjectGenerator::validate(const ProjectDescription& project)
{
    return validate(project, ProjectValidator());
}

std::vector<ProjectDiagnostic> XcodeProjectGenerator::validate(const ProjectDescription& project, const ProjectValidator& validator)
{
    auto diagnostics = validator.validate(project);
    std::string detail;
    // Errors are gathered before throwing, so that one run reports them together: two errors and a
    // warning give a message with the two errors alone. Without errors, the diagnostics go back to
    // the caller.
    for (const auto& diagnostic : diagnostics) {
        if (diagnostic.severity != ProjectDiagnostic::Severity::error)
            continue;
        if (!detail.empty())
            detail += '\n';
        detail += diagnostic.description();
    }
    if (!detail.empty())
        throw GenerationError::validationFailed(detail);
    return diagnostics;
}

fs::path XcodeProjectGenerator::writeProject(const ProjectDescription& project)
{
    auto bundle = XcodeProjectWriter::writeProject(project);
    XcodeProjectWriter::writePropertyLists(project);
    return bundle;
}

XcodeProjectGenerator::GeneratedProject XcodeProjectGenerator::generate(const fs::path& projectFolder, const GenerationMode& mode) const
{
    const auto workspace = makeWorkspace();
    WorkspaceGuard guard(workspace);

    // Hidden entries are copied too; links are copied as links, and a link that leads out of
    // the workspace is refused wherever the description names a path through it.
    std::error_code error;
    fs::directory_iterator entries(projectFolder, error);
    if (error)
        throw FileSystemError("list the project folder", projectFolder, error.value());
    for (const auto& entry : entries) {
        fs::copy(entry.path(), workspace / entry.path().filename(),
            fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
        if (error)
            throw FileSystemError("copy into the workspace", entry.path(), error.value());
    }

    const auto descriptionFile = workspace / descriptionFileName;
    // Runs before loading so that broken syntax surfaces as a GenerationError; the loader would
    // throw a DecodingError for it.
    checkSyntax(descriptionFile);
    // With the workspace as base path, the description's paths resolve against the copy and not
    // the caller's folder.
    auto project = ProjectDescription::load(descriptionFile, workspace, {}, SemanticVersion {});

    // Family "1" means iPhone only. A target whose base settings name a family, say "1,2" for
    // iPhone and iPad, keeps it.
    for (auto& target : project.targets)
        if (target.platform == ProjectDescription::Platform::iOS)
            setIfAbsent(target.settings.base, "TARGETED_DEVICE_FAMILY", "1");

    if (const auto* distribution = std::get_if<GenerationMode::Distribution>(&mode.value)) {
        // Automatic signing chooses the identity itself, so a fixed one at project level would
        // conflict with it.
        project.settings.base.erase("CODE_SIGN_IDENTITY");
        project.settings.base["CODE_SIGN_STYLE"] = std::string("Automatic");
        applyVersionVariables(project);
        applyDistributionBundleIdentifier(distribution->bundleID, project);
        wrapWatchOnlyApp(distribution->bundleID, project);
    } else {
        applyLocalMacSigning(project);
    }

    auto diagnostics = validate(project);

    // The pointer refers into `project.targets`, so that list must not change while it is in use.
    // It may be null; the scheme is then named after the project and no deployment target is set.
    const auto* schemeTarget = XcodeProjectWriter::schemeTarget(project);
    GeneratedProject result;
    result.schemeName = schemeTarget ? schemeTarget->name : project.name;
    if (schemeTarget && schemeTarget->deploymentTarget)
        result.deploymentTarget = schemeTarget->deploymentTarget->formatted(SemanticVersion::Style::standard);
    result.projectURL = writeProject(project);
    result.workspaceURL = workspace;
    result.diagnostics = std::move(diagnostics);
    // Kept after the last step that can fail: an exception before it must still find the guard
    // armed.
    guard.release();
    return result;
}

XcodeProjectGenerator::GeneratedProject XcodeProjectGenerator::generate(const BaseProject& baseProject) const
{
    // The name becomes two folders of the workspace: it may not lead anywhere else.
    if (!PathSafety::isSingleComponent(baseProject.name))
        throw FileSystemError("lay out the project", baseProject.name, "the project's name is not a single folder name");
    // Made only after the name check, so a refused name leaves no folder behind.
    const auto workspace = makeWorkspace();
    WorkspaceGuard guard(workspace);

    // For a project named "Shop" the app's files go to "Shop/Shop", while the description's base
    // path is the outer "Shop".
    const auto projectFolder = workspace / baseProject.name;
    const auto appFolder = projectFolder / baseProject.name;
    std::error_code error;
    fs::create_directories(appFolder, error);
    if (error)
        throw FileSystemError("create the app folder", appFolder, error.value());
    for (const auto& file : baseProject.files)
        file.write(appFolder);
    baseProject.writeAssets(projectFolder, appFolder);

    // The folder-based path's device family default and syntax check have no place here: the
    // description is our own, and it sets the family itself where one applies.
    auto project = ProjectDescription::fromJSON(baseProject.projectDescription(baseProject.name), projectFolder);
    applyLocalMacSigning(project);
    auto diagnostics = validate(project);

    GeneratedProject result;
    result.projectURL = writeProject(project);
    result.workspaceURL = workspace;
    result.schemeName = baseProject.name;
    result.diagnostics = std::move(diagnostics);
    guard.release();
    return result;
}

} // namespace vorlix
