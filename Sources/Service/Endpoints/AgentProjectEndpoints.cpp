/*
 * Sends the requests for agent projects and their shares, one coroutine per operation. Each builds
 * its path, awaits the client and, where the answer wraps its result in an outer object, returns
 * just the inner value. Parameters are taken by value because a coroutine can resume after the
 * caller's arguments are gone; its own copies live in the coroutine frame. The stop token is
 * handed on to the client with every request.
 */
#include "Service/Endpoints/AgentProjectEndpoints.h"

#include "Service/Endpoints/EmptyRecords.h"
#include "Service/Endpoints/PathSegment.h"
#include "Service/Endpoints/ServiceURL.h"
#include "Service/Records/CreateAgentProjectRequest.h"

namespace vorlix {

namespace {

// The list arrives inside an object, as in {"projects": [...]}, not as a bare array.
struct AgentProjectsResponse {
    std::vector<AgentProject> projects;
    static constexpr auto codingFields() { return std::tuple { jsonField("projects", &AgentProjectsResponse::projects) }; }
};

// The common wrapper for answers that carry one project, from creating and updating to remixing
// and approving.
struct AgentProjectResponse {
    AgentProject project;
    static constexpr auto codingFields() { return std::tuple { jsonField("project", &AgentProjectResponse::project) }; }
};

// The fields are independent optionals, so a caller can rename a project without giving a branch.
struct UpdateAgentProjectRequest {
    std::optional<std::string> name;
    std::optional<std::string> githubBranch;
    std::optional<std::string> githubDefaultBranch;
    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("name", &UpdateAgentProjectRequest::name),
            jsonField("github_branch", &UpdateAgentProjectRequest::githubBranch),
            jsonField("github_default_branch", &UpdateAgentProjectRequest::githubDefaultBranch),
        };
    }
};

// Only url reaches the caller. The creation time is kept as text here, so its format is not
// checked as a date.
struct ShareAgentProjectResponse {
    std::string identifier;
    std::string url;
    std::string createdAt;
    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("identifier", &ShareAgentProjectResponse::identifier),
            jsonField("url", &ShareAgentProjectResponse::url),
            jsonField("created_at", &ShareAgentProjectResponse::createdAt),
        };
    }
};

struct RemixAgentProjectRequest {
    bool forceCopy = false;
    static constexpr auto codingFields() { return std::tuple { jsonField("force_copy", &RemixAgentProjectRequest::forceCopy) }; }
};

// Encodes the id alone; callers append suffixes such as "/share" afterwards, because a slash
// inside the encoded segment would no longer separate path parts. The id "ab12" gives
// "projects/v2/ab12".
std::string projectPath(const AgentProject::ID& id)
{
    return "projects/v2/" + requirePathSegment(id.base);
}

} // namespace

Task<std::vector<AgentProject>> agentProjects(AuthenticatedAPIClient client, std::stop_token stop)
{
    auto answer = co_await client.get<AgentProjectsResponse>("projects/v2", stop);
    // The explicit move matters: a member of a local is not moved implicitly on return, so the
    // whole list would be copied.
    co_return std::move(answer.projects);
}

Task<AgentProject> createAgentProject(AuthenticatedAPIClient client, std::optional<AgentProject::ID> id, std::string name,
    std::optional<GitHubImport::CreateRequest> githubImport, std::stop_token stop)
{
    // The id is optional, so a caller may create a project without choosing one. The request is a
    // local, which keeps it alive in the coroutine frame until the post has finished.
    const CreateAgentProjectRequest request { std::move(id), std::move(name), std::move(githubImport) };
    auto answer = co_await client.post<AgentProjectResponse>("projects/v2", request, stop);
    co_return std::move(answer.project);
}

Task<AgentProject> updateAgentProject(AuthenticatedAPIClient client, AgentProject::ID id, std::optional<std::string> name,
    std::optional<std::string> githubBranch, std::optional<std::string> githubDefaultBranch, std::stop_token stop)
{
    const std::string path = projectPath(id);
    const UpdateAgentProjectRequest request { std::move(name), std::move(githubBranch), std::move(githubDefaultBranch) };
    auto answer = co_await client.patch<AgentProjectResponse>(path, request, stop);
    co_return std::move(answer.project);
}

Task<> deleteAgentProject(AuthenticatedAPIClient client, AgentProject::ID id, std::stop_token stop)
{
    const std::string path = projectPath(id);
    // Nothing is returned: finishing without an exception is the only result the caller sees.
    co_await client.delete_(path, stop);
}

Task<AgentProject> setAgentProjectAppIcon(AuthenticatedAPIClient client, AgentProject::ID id, AppIcon appIcon, std::stop_token stop)
{
    const std::string path = projectPath(id) + "/app-icon";
    // The icon itself is the request body, with no wrapper, while the answer is the usual wrapped
    // project.
    auto answer = co_await client.put<AgentProjectResponse>(path, appIcon, stop);
    co_return std::move(answer.project);
}

Task<QUrl> shareAgentProject(AuthenticatedAPIClient client, AgentProject::ID id, std::stop_token stop)
{
    const std::string path = projectPath(id) + "/share";
    const EmptyRequest body;
    const auto answer = co_await client.post<ShareAgentProjectResponse>(path, body, stop);
    // The text is checked only after the post has succeeded, so a failure here does not mean that
    // the service turned the share request down.
    co_return serviceURL(answer.url);
}

Task<AgentProject> remixAgentProject(AuthenticatedAPIClient client, std::string shareID, bool forceCopy, std::stop_token stop)
{
    // Addressed by the share's identifier, not by a project id, so it does not go through
    // projectPath.
    const std::string path = "share/" + requirePathSegment(shareID) + "/remix";
    const RemixAgentProjectRequest request { forceCopy };
    auto answer = co_await client.post<AgentProjectResponse>(path, request, stop);
    co_return std::move(answer.project);
}

Task<AgentProject> approveAgentProjectFirstRun(AuthenticatedAPIClient client, AgentProject::ID id, std::stop_token stop)
{
    const std::string path = projectPath(id) + "/approve-first-run";
    const EmptyRequest body;
    auto answer = co_await client.post<AgentProjectResponse>(path, body, stop);
    co_return std::move(answer.project);
}

Task<AgentProjectShareRecord> agentProjectShare(AuthenticatedAPIClient client, std::string identifier, std::stop_token stop)
{
    const std::string path = "share/" + requirePathSegment(identifier);
    // Unlike the project calls, the record is the whole answer and needs no unwrapping.
    co_return co_await client.get<AgentProjectShareRecord>(path, stop);
}

} // namespace vorlix
