#pragma once

#include "Base/Async/Task.h"
#include "XcodeProject/XcodeProjectImport/ImportedXcodeProject.h"
#include "XcodeProject/XcodeProjectImport/XcodeProjectInspector.h"

#include <filesystem>
#include <memory>
#include <optional>

namespace vorlix {

// Turns a chosen folder or project bundle into an imported project, and finds its icon.
// Every failure is an XcodeProjectImportError.
class XcodeProjectImporter {
public:
    XcodeProjectImporter();
    explicit XcodeProjectImporter(std::shared_ptr<const XcodeProjectInspecting> inspector);

    // The runnable targets of the containers nearest to `url`, one per container, scheme and
    // target, in Finder order of container, scheme and target name; never empty. A container
    // that fails is logged and skipped while another delivers targets.
    Task<ImportedXcodeProject> discoverImportedProject(std::filesystem::path url, std::stop_token stop = {}) const;

    // The icon of the first container, at any depth, whose targets have one.
    std::optional<std::filesystem::path> findAppIconURL(const std::filesystem::path& url) const;

private:
    std::shared_ptr<const XcodeProjectInspecting> m_inspector;
};

} // namespace vorlix
