/*
 * Sends the requests for classic projects and decodes the typed message components the service
 * returns. The remix, duplicate and learn calls differ only in their path and share one helper
 * that posts an empty body and repacks the answer. Deletion takes many ids in one request, while
 * the share link and the icon each have a small call of their own. Identifiers are encoded before
 * any suffix is added to the path.
 */
#include "Service/Endpoints/ClassicProjectEndpoints.h"

#include "Service/Endpoints/EmptyRecords.h"
#include "Service/Endpoints/PathSegment.h"
#include "Service/Endpoints/ServiceURL.h"

namespace vorlix {

namespace {

// Carries the ids as plain strings, as in {"ids": ["a", "b"]}.
struct DeleteProjectsRequest {
    std::vector<std::string> ids;
    static constexpr auto codingFields() { return std::tuple { jsonField("ids", &DeleteProjectsRequest::ids) }; }
};

struct ShareURLResponse {
    std::string url;
    static constexpr auto codingFields() { return std::tuple { jsonField("url", &ShareURLResponse::url) }; }
};

std::string classicProjectPath(const ClassicProject::ID& id)
{
    return "projects/" + requirePathSegment(id.base);
}

// Owns its client and path by value, so they stay valid while the request is suspended, whatever
// happens to the caller's variables.
Task<ClassicProjectAndContent> postForProject(AuthenticatedAPIClient client, std::string path, std::stop_token stop)
{
    const EmptyRequest body;
    auto answer = co_await client.post<ProjectResponse>(path, body, stop);
    co_return ClassicProjectAndContent { std::move(answer.project), std::move(answer.content) };
}

} // namespace

// Reads a tag in "type" and a payload in "data": {"type": "status", "data": {"status": "x"}}
// becomes a Status holding "x". Both levels are required to be objects before the tag is read, so
// a missing payload is reported ahead of an unknown type.
MessageComponent JSONCodec<MessageComponent>::decode(const Decoding& d)
{
    d.expectObject();
    const Decoding data = d.nested("data");
    data.expectObject();
    // Each type reads a different key of the payload: "status", "messages" or, for an error,
    // "message". There is no default case, which lets the compiler warn when a new enumerator is
    // not handled.
    switch (d.decode<MessageComponent::ComponentType>("type")) {
    case MessageComponent::ComponentType::status:
        return MessageComponent { MessageComponent::Status { data.decode<std::string>("status") } };
    case MessageComponent::ComponentType::success:
        return MessageComponent { MessageComponent::Success { data.decode<std::vector<Message>>("messages") } };
    case MessageComponent::ComponentType::error:
        return MessageComponent { MessageComponent::Failure { data.decode<std::string>("message") } };
    }
    // Reached only by a value that matches none of the cases; it also keeps the function from
    // running off its end without a result.
    d.throwDataCorrupted("Unknown message component type");
}

Task<> deleteProjects(AuthenticatedAPIClient client, std::vector<ClassicProject::ID> ids, std::stop_token stop)
{
    DeleteProjectsRequest request;
    // An empty list is not special: the request still goes out, with no ids in it.
    for (const ClassicProject::ID& id : ids)
        request.ids.push_back(id.base);
    co_await client.post<EmptyResponse>("projects/delete", request, stop);
}

Task<ClassicProjectAndContent> remixProject(AuthenticatedAPIClient client, ClassicProject::ID id, std::stop_token stop)
{
    std::string path = classicProjectPath(id) + "/remix";
    // The client and path can be moved because nothing here uses them after the helper takes over.
    co_return co_await postForProject(std::move(client), std::move(path), stop);
}

Task<ClassicProjectAndContent> remixSharedProject(AuthenticatedAPIClient client, std::string shareID, std::stop_token stop)
{
    // A shared project is found by its share identifier under "go/", so the caller needs no
    // project id. "ab12" gives "go/ab12/remix".
    std::string path = "go/" + requirePathSegment(shareID) + "/remix";
    co_return co_await postForProject(std::move(client), std::move(path), stop);
}

Task<ClassicProjectAndContent> duplicateProject(AuthenticatedAPIClient client, ClassicProject::ID id, std::stop_token stop)
{
    std::string path = classicProjectPath(id) + "/duplicate";
    co_return co_await postForProject(std::move(client), std::move(path), stop);
}

Task<ClassicProjectAndContent> learnProject(AuthenticatedAPIClient client, ClassicProject::ID id, std::stop_token stop)
{
    std::string path = classicProjectPath(id) + "/learn";
    co_return co_await postForProject(std::move(client), std::move(path), stop);
}

Task<QUrl> shareURL(AuthenticatedAPIClient client, ClassicProject::ID projectID, std::stop_token stop)
{
    const std::string path = classicProjectPath(projectID) + "/share";
    // Fetches the link with a get, so no body is sent; the text becomes a QUrl only after the
    // answer has been decoded.
    const auto answer = co_await client.get<ShareURLResponse>(path, stop);
    co_return serviceURL(answer.url);
}

Task<> deleteAppIcon(AuthenticatedAPIClient client, ClassicProject::ID projectID, std::stop_token stop)
{
    const std::string path = classicProjectPath(projectID) + "/app-icon";
    co_await client.delete_(path, stop);
}

} // namespace vorlix
