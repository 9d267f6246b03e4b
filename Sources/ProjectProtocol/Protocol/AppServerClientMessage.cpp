/*
 * Holds the message coding that a plain list of fields does not express: the stricter reading of
 * URLs, path sets written as arrays, and the codec of StartRestorePreview. It also derives a
 * message's names from the union's case table.
 */
#include "ProjectProtocol/Protocol/AppServerClientMessage.h"

namespace vorlix {

VORLIX_JSON_UNION_INSTANTIATE(AppServerClientMessage::Value);

QUrl AbsoluteURLCoding::decode(const Decoding& d)
{
    QUrl url = d.decode<QUrl>();
    // A URL is relative when it has no scheme, so "example/repo" is refused here.
    if (url.isRelative())
        d.throwDataCorrupted("Invalid URL string.");
    return url;
}

JSON ProjectFilePathSetCoding::encode(const std::set<ProjectFilePath>& paths, const Encoding& e)
{
    JSON array = JSON::array();
    for (const ProjectFilePath& path : paths)
        array.push_back(e.encode(path));
    return array;
}

std::set<ProjectFilePath> ProjectFilePathSetCoding::decode(const Decoding& d)
{
    const auto list = d.decode<std::vector<ProjectFilePath>>();
    return std::set<ProjectFilePath>(list.begin(), list.end());
}

JSON JSONCodec<AppServerClientMessage::StartRestorePreview>::encode(
    const AppServerClientMessage::StartRestorePreview& message, const Encoding& e)
{
    JSON object = JSON::object();
    object.emplace("projectID", e.encode(message.projectID));
    object.emplace("commitID", e.encode(message.commitID));
    return object;
}

AppServerClientMessage::StartRestorePreview JSONCodec<AppServerClientMessage::StartRestorePreview>::decode(const Decoding& d)
{
    // Both values are read before the struct is built, because it cannot be made without a commit
    // ID and filled in later.
    auto projectID = d.decode<AgentProjectID>("projectID");
    auto commitID = d.decode<GitCommit::ID>("commitID");
    return { std::move(projectID), std::move(commitID) };
}

std::string_view AppServerClientMessage::typeName(Type type)
{
    // The enumerator's number is the position in the case table, since both are expanded from the
    // same list.
    return JSONUnion<Value>::cases[static_cast<std::size_t>(type)].name;
}

std::string AppServerClientMessage::handlerName() const
{
    if (const auto* subscribe = std::get_if<SubscribeResource>(&value))
        return "subscribe(" + subscribe->kind + ")";
    return std::string(typeName(type()));
}

} // namespace vorlix
