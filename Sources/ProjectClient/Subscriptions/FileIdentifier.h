#pragma once

#include "ProjectProtocol/Protocol/ProjectFilePath.h"
#include "Base/Core/Hashing.h"
#include "Service/Records/Identifiers.h"

#include <functional>

namespace vorlix {

// One file of one project: edits are tracked per file across every open project.
struct FileIdentifier {
    AgentProjectID projectID;
    ProjectFilePath path;

    bool operator==(const FileIdentifier&) const = default;
};

} // namespace vorlix

template<>
struct std::hash<vorlix::FileIdentifier> {
    std::size_t operator()(const vorlix::FileIdentifier& file) const noexcept
    {
        return vorlix::hashCombine(std::hash<vorlix::AgentProjectID>()(file.projectID), std::hash<vorlix::ProjectFilePath>()(file.path));
    }
};
