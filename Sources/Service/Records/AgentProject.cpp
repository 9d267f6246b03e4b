/*
 * Converts agent projects to and from JSON by hand, since the GitHub source and the working branch
 * are two members in memory but one nested object on the wire. Both directions go through
 * GitHubImportPayload, so a key changed in one must be changed in the other.
 */
#include "Service/Records/AgentProject.h"

namespace vorlix {

namespace {

// An empty optional leaves its key out of the object instead of writing a null.
template<class T>
void emplaceIfPresent(JSON& object, const char* key, const std::optional<T>& value, const Encoding& e)
{
    if (value)
        object.emplace(key, e.encode(*value));
}

} // namespace

JSON JSONCodec<AgentProject>::encode(const AgentProject& project, const Encoding& e)
{
    JSON object = JSON::object();
    object.emplace("id", e.encode(project.id));
    object.emplace("name", project.name);
    emplaceIfPresent(object, "app_icon", project.appIcon, e);
    emplaceIfPresent(object, "supported_platforms", project.supportedPlatforms, e);
    emplaceIfPresent(object, "remix_source_project_id", project.remixSourceProjectID, e);
    emplaceIfPresent(object, "remix_source_share_identifier", project.remixShareIdentifier, e);
    object.emplace("share_identifiers", e.encode(project.activeShareIDs));
    // The branch is written only inside this object, so a project with a branch but no source
    // loses the branch in a round trip.
    if (const auto& source = project.githubImport) {
        object.emplace("github_import",
            e.encode(
                GitHubImportPayload { source->id, source->repoSlug, source->installationID, source->defaultBranch, project.githubBranch }));
    }
    object.emplace("user_first_run_approval_status", e.encode(project.userFirstRunApprovalStatus));
    object.emplace("created_at", e.encode(project.createdAt));
    object.emplace("updated_at", e.encode(project.updatedAt));
    return object;
}

AgentProject JSONCodec<AgentProject>::decode(const Decoding& d)
{
    if (d.isNull())
        d.throwTypeMismatch(typeName);
    AgentProject project;
    project.id = d.decode<AgentProject::ID>("id");
    project.name = d.decode<std::string>("name");
    project.appIcon = d.decodeIfPresent<AppIcon>("app_icon");
    project.supportedPlatforms = d.decodeIfPresent<SupportedPlatforms>("supported_platforms");
    project.remixSourceProjectID = d.decodeIfPresent<AgentProject::ID>("remix_source_project_id");
    project.remixShareIdentifier = d.decodeIfPresent<AgentProject::ShareIdentifier>("remix_source_share_identifier");
    // A record without the list reads as one with no active shares, while encoding writes the key
    // even for an empty list.
    project.activeShareIDs = d.decodeIfPresent<std::vector<AgentProject::ShareIdentifier>>("share_identifiers")
                                 .value_or(std::vector<AgentProject::ShareIdentifier> {});
    // Undoes the folding: four fields make up the source, and the branch goes to the project
    // itself.
    if (auto payload = d.decodeIfPresent<GitHubImportPayload>("github_import")) {
        project.githubImport = GitHubImport { payload->id, payload->repoSlug, payload->installationID, payload->defaultBranch };
        project.githubBranch = std::move(payload->branch);
    }
    // A record without a status reads as notRequired, the same default the struct has.
    project.userFirstRunApprovalStatus = d.decodeIfPresent<AgentProject::FirstRunApprovalStatus>("user_first_run_approval_status")
                                             .value_or(AgentProject::FirstRunApprovalStatus::notRequired);
    project.createdAt = d.decode<Date>("created_at");
    project.updatedAt = d.decode<Date>("updated_at");
    return project;
}

} // namespace vorlix
