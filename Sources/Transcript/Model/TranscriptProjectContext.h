#pragma once

#include "Service/Classic/ClassicProject.h"
#include "Service/Records/Identifiers.h"
#include "Service/Records/ProjectSource.h"

#include <optional>

namespace vorlix {

// What the transcript builder needs to know of the project besides its history.
struct TranscriptProjectContext {
    ProjectSource source = ProjectSource::agent;
    std::optional<CommitID> currentCommitID;
    std::optional<CommitID> rollbackCommitID;

    explicit TranscriptProjectContext(const ClassicProject& project)
        : source(ProjectSource::classic), currentCommitID(project.currentCommitID), rollbackCommitID(project.rollbackCommitID)
    {
    }
    explicit TranscriptProjectContext(ProjectSource source) : source(source) { }
    TranscriptProjectContext(ProjectSource source, std::optional<CommitID> currentCommitID, std::optional<CommitID> rollbackCommitID)
        : source(source), currentCommitID(std::move(currentCommitID)), rollbackCommitID(std::move(rollbackCommitID))
    {
    }

    // The commit the project stands at: the rollback commit when there is one.
    const std::optional<CommitID>& effectiveCommitID() const { return rollbackCommitID ? rollbackCommitID : currentCommitID; }

    bool operator==(const TranscriptProjectContext&) const = default;
};

} // namespace vorlix
