/*
 * Makes a private folder on demand and maps a peer's project file to a place inside it, creating
 * the parent folders but not the file. copyPath checks every name before it asks for the folder,
 * so a refused path leaves nothing on disk.
 */
#include "ProjectClient/Controller/FilePreviewFolder.h"

#include "Base/Core/UUID.h"
#include "Base/Files/AppPaths.h"
#include "Base/Files/PathSafety.h"
#include "Base/Files/PrivateDirectory.h"

#include <system_error>

namespace vorlix {

FilePreviewFolder::~FilePreviewFolder()
{
    // Errors go into a code, since a destructor must not throw; what cannot be removed stays
    // behind.
    if (m_folder) {
        std::error_code ignored;
        std::filesystem::remove_all(*m_folder, ignored);
    }
}

std::optional<std::filesystem::path> FilePreviewFolder::folder()
{
    if (m_folder)
        return m_folder;
    try {
        const auto parent = AppPaths::temporary() / "VorlixFilePreview";
        PrivateDirectory::create(parent);
        // A fresh name per run, so no earlier run's (or anyone's) files are ever reused.
        auto folder = parent / UUID::random().lowercased();
        PrivateDirectory::create(folder);
        // Remembered only once both folders are made, so a failed attempt is tried again on the
        // next call.
        m_folder = std::move(folder);
    } catch (...) {
        return std::nullopt;
    }
    return m_folder;
}

std::optional<std::filesystem::path> FilePreviewFolder::copyPath(const AgentProject::ID& projectID, const ProjectFilePath& path)
{
    // An absolute path is no project file, even though its components alone would fit below.
    const auto components = path.components();
    if (components.empty() || !PathSafety::isLexicallyBeneath(path.rawValue()) || !PathSafety::isSingleComponent(projectID.rawValue()))
        return std::nullopt;
    for (const auto component : components) {
        if (!PathSafety::isSingleComponent(component))
            return std::nullopt;
    }
    const auto root = folder();
    if (!root)
        return std::nullopt;
    // Project P with path a/b.txt gives root/P/a/b.txt, and root/P/a is created.
    auto target = *root / projectID.rawValue();
    for (const auto component : components)
        target /= std::string(component);
    std::error_code failed;
    std::filesystem::create_directories(target.parent_path(), failed);
    if (failed)
        return std::nullopt;
    return target;
}

} // namespace vorlix
