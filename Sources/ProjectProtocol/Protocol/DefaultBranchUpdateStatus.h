#pragma once

#include "Base/JSON/JSONRecord.h"

#include <string>

namespace vorlix {

// The remote default branch of a GitHub-backed project and whether it has commits this copy
// lacks, as the project content resource publishes it.
struct DefaultBranchUpdateStatus {
    std::string name;
    bool hasNewCommits = false;

    bool operator==(const DefaultBranchUpdateStatus&) const = default;

    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("name", &DefaultBranchUpdateStatus::name),
            jsonField("hasNewCommits", &DefaultBranchUpdateStatus::hasNewCommits),
        };
    }
};

} // namespace vorlix
