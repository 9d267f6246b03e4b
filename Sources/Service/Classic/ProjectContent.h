#pragma once

#include "Base/JSON/JSONCoding.h"
#include "Service/Classic/ClassicProject.h"
#include "Service/Classic/Commit.h"
#include "Service/Records/Message.h"

#include <vector>

namespace vorlix {

// Everything the service returns as one classic project's content: its conversation, its
// commits, in the order sent, and the project itself. One bad element fails the whole content.
// Decoded only.
struct ProjectContent {
    std::vector<Message> messages;
    std::vector<Commit> commits;
    ClassicProject project;

    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("messages", &ProjectContent::messages),
            jsonField("commits", &ProjectContent::commits),
            jsonField("project", &ProjectContent::project),
        };
    }
};

template<>
struct JSONCodec<ProjectContent> : JSONDecodeOnlyRecord<ProjectContent> { };

} // namespace vorlix
