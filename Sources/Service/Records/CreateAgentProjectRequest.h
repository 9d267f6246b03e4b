#pragma once

#include "Base/JSON/JSONCoding.h"
#include "Service/Records/GitHubImport.h"
#include "Service/Records/Identifiers.h"

#include <optional>
#include <string>

namespace vorlix {

// The body of the request that creates an agent project on the service. Written only.
struct CreateAgentProjectRequest {
    std::optional<AgentProjectID> id;
    std::string name;
    std::optional<GitHubImport::CreateRequest> githubImport;

    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("id", &CreateAgentProjectRequest::id),
            jsonField("name", &CreateAgentProjectRequest::name),
            jsonField("github_import", &CreateAgentProjectRequest::githubImport),
        };
    }
};

template<>
struct JSONCodec<CreateAgentProjectRequest> : JSONEncodeOnlyRecord<CreateAgentProjectRequest> { };

} // namespace vorlix
