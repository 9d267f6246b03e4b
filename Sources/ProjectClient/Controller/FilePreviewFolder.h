#pragma once

#include "ProjectProtocol/Protocol/ProjectFilePath.h"
#include "Service/Records/AgentProject.h"

#include <filesystem>
#include <optional>

namespace vorlix {

// Where copies of another machine's project files are put for the file preview: a folder of
// its own per controller, which only this user can enter, removed with it. Every project file
// gets its own copy, under the project's folder and by the file's own path, so two files never
// share a copy. Main thread only.
class FilePreviewFolder {
public:
    FilePreviewFolder() = default;
    FilePreviewFolder(const FilePreviewFolder&) = delete;
    FilePreviewFolder& operator=(const FilePreviewFolder&) = delete;
    ~FilePreviewFolder();

    // Made on first use in the private temporary folder; none when it cannot be made.
    std::optional<std::filesystem::path> folder();
    // The place of a file's copy, its folders made; none for an absolute path, or when the
    // project identifier or a component of the path (both the peer's) could name anything but
    // one entry below it.
    std::optional<std::filesystem::path> copyPath(const AgentProject::ID& projectID, const ProjectFilePath& path);

private:
    std::optional<std::filesystem::path> m_folder;
};

} // namespace vorlix
