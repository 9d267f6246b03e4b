/*
 * Builds the request paths for classic projects, sends them through the authenticated client and
 * turns the answers into the app's types. Remixing, duplicating and learning differ only in their
 * path and share postForProject. IDs placed in a path go through requirePathSegment first.
 */
#include "Client/Endpoints/ClassicProjectEndpoints.h"

#include "Client/Endpoints/EmptyRecords.h"
#include "Client/Endpoints/PathSegment.h"
#include "Client/Endpoints/ServiceURL.h"

namespace vorlix {

namespace {

struct DeleteProjectsRequest {
    std::vector<std::string> ids;
    static constexpr auto codingFields() { return std::tuple { jsonField("ids", &DeleteProjectsRequest::ids) }; }
};

struct ShareURLResponse {
    std::string url;
    static constexpr auto codingFields() { return std::tuple { jsonField("url", &ShareURLResponse::url) }; }
};

// For the ID "p1" this gives "projects/p1", to which callers add their action, as in
// "projects/p1/remix".
std::string projectPath(const ClassicProject::ID& id)
{
    return "projects/" + requirePathSegment(id.base);
}

// The client and path are taken by value because a coroutine can outlive its caller's arguments
// while suspended; references could dangle by the time the answer arrives.
Task<ClassicProjectAndContent> postForProject(AuthenticatedAPIClient client, std::string path)
{
    const EmptyRequest body;
    auto answer = co_await client.post<ProjectResponse>(path, body);
    co_return ClassicProjectAndContent { std::move(answer.project), std::move(answer.content) };
}

} // namespace

MessageComponent JSONCodec<MessageComponent>::decode(const Decoding& d)
{
    d.expectObject();
    // The fields of each kind sit in a nested object beside the type: {"type": "status", "data":
    // {"status": "Building"}} gives a Status with "Building".
    const Decoding data = d.nested("data");
    data.expectObject();
    switch (d.decode<MessageComponent::ComponentType>("type")) {
    case MessageComponent::ComponentType::status:
        return MessageComponent { MessageComponent::Status { data.decode<std::string>("status") } };
    case MessageComponent::ComponentType::success:
        return MessageComponent { MessageComponent::Success { data.decode<std::vector<Message>>("messages") } };
    case MessageComponent::ComponentType::error:
        return MessageComponent { MessageComponent::Failure { data.decode<std::string>("message") } };
    }
    // Reached only if the decoded type matches none of the cases, each of which returns.
    d.throwDataCorrupted("Unknown message component type");
}

Task<> deleteProjects(AuthenticatedAPIClient client, std::vector<ClassicProject::ID> ids)
{
    DeleteProjectsRequest request;
    // The IDs travel in the request body as plain strings, not in the path, so they need no path
    // segment check.
    for (const ClassicProject::ID& id : ids)
        request.ids.push_back(id.base);
    co_await client.post<EmptyResponse>("projects/delete", request);
}

Task<ClassicProjectAndContent> remixProject(AuthenticatedAPIClient client, ClassicProject::ID id)
{
    std::string path = projectPath(id) + "/remix";
    co_return co_await postForProject(std::move(client), std::move(path));
}

Task<ClassicProjectAndContent> remixSharedProject(AuthenticatedAPIClient client, std::string shareID)
{
    // A share ID is looked up under "go/", not "projects/": "abc" gives "go/abc/remix".
    std::string path = "go/" + requirePathSegment(shareID) + "/remix";
    co_return co_await postForProject(std::move(client), std::move(path));
}

Task<ClassicProjectAndContent> duplicateProject(AuthenticatedAPIClient client, ClassicProject::ID id)
{
    std::string path = projectPath(id) + "/duplicate";
    co_return co_await postForProject(std::move(client), std::move(path));
}

Task<ClassicProjectAndContent> learnProject(AuthenticatedAPIClient client, ClassicProject::ID id)
{
    std::string path = projectPath(id) + "/learn";
    co_return co_await postForProject(std::move(client), std::move(path));
}

Task<QUrl> shareURL(AuthenticatedAPIClient client, ClassicProject::ID projectID)
{
    const std::string path = projectPath(projectID) + "/share";
    const auto answer = co_await client.get<ShareURLResponse>(path);
    // The answer's text becomes a URL through serviceURL, not by direct construction here.
    co_return serviceURL(answer.url);
}

Task<> deleteAppIcon(AuthenticatedAPIClient client, ClassicProject::ID projectID)
{
    const std::string path = projectPath(projectID) + "/app-icon";
    co_await client.delete_(path);
}

} // namespace vorlix
