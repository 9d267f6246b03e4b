#pragma once

#include "Base/JSON/JSONCoding.h"
#include "Service/Records/Identifiers.h"

#include <optional>

namespace vorlix {

// One snapshot in a classic project's history: identity, links and times only. What the
// snapshot stands for goes out with the create-or-update-snapshot operation. Decoded only.
struct ProjectSnapshot {
    using ID = ProjectSnapshotID;

    ID id;
    ClassicProjectID projectID;
    std::optional<ID> previousSnapshotID;
    Date createdAt;
    Date updatedAt;

    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("id", &ProjectSnapshot::id),
            jsonField("project_id", &ProjectSnapshot::projectID),
            jsonField("previous_snapshot_id", &ProjectSnapshot::previousSnapshotID),
            jsonField("created_at", &ProjectSnapshot::createdAt),
            jsonField("updated_at", &ProjectSnapshot::updatedAt),
        };
    }
};

template<>
struct JSONCodec<ProjectSnapshot> : JSONDecodeOnlyRecord<ProjectSnapshot> { };

} // namespace vorlix
