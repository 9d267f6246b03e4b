/*
 * Answers requests about agent projects and share links out of one JSON document, m_state, and
 * writes that document whole after a change. answer picks the handler from the path and method; a
 * handler that changes something edits m_state, saves, then replies. Repositories are made or
 * copied before the record that names them is added, and deleted after it is gone. project hands
 * out pointers into the list of records, which hold until a record is added or removed.
 */
#include "LocalService/Projects/AgentProjectStore.h"

#include "LocalService/Git/LocalGit.h"
#include "LocalService/Routes/ServiceReply.h"
#include "Base/Core/Crypto.h"

#include <QUuid>

#include <algorithm>

namespace vorlix {

namespace fs = std::filesystem;
namespace reply = ServiceReply;

namespace {

constexpr const char* projectsFile = "projects.json";

JSON newRecord(const std::string& id, const std::string& name)
{
    const std::string now = reply::now();
    return JSON { { "id", id }, { "name", name }, { "share_identifiers", JSON::array() },
        { "user_first_run_approval_status", "not_required" }, { "created_at", now }, { "updated_at", now } };
}

// A field of another type counts as not sent: a name of 5 is refused by create as missing, while
// update leaves the old name in place.
std::optional<std::string> textField(const JSON& body, const char* key)
{
    if (!body.contains(key) || !body[key].is_string())
        return std::nullopt;
    return body[key].get<std::string>();
}

} // namespace

// Holds the data folder by reference, so the folder must outlive the store.
AgentProjectStore::AgentProjectStore(const DataFolder& data, std::string shareBaseURL)
    : m_data(data)
    , m_shareBaseURL(std::move(shareBaseURL))
{
    m_state = m_data.readJSON(projectsFile).value_or(JSON { { "projects", JSON::array() }, { "shares", JSON::object() } });
    // On an object, [] adds a missing key as null, so a file without one of the two collections
    // fails the test here. is_object comes first because [] with a key on an array or a text would
    // throw an error of its own.
    if (!m_state.is_object() || !m_state["projects"].is_array() || !m_state["shares"].is_object())
        throw std::runtime_error((m_data / projectsFile).string() + " is not the local service's list of projects");
}

void AgentProjectStore::adopt(const std::string& id, const std::string& name)
{
    // A known identifier changes nothing, so calling this again keeps later edits such as a new
    // name.
    if (project(id))
        return;
    JSON record = newRecord(id, name);
    record["user_first_run_approval_status"] = "approved";
    m_state["projects"].push_back(std::move(record));
    save();
}

JSON* AgentProjectStore::project(const std::string& id)
{
    for (JSON& record : m_state["projects"]) {
        if (record.value("id", "") == id)
            return &record;
    }
    return nullptr;
}

void AgentProjectStore::save() const
{
    m_data.writeJSON(projectsFile, m_state);
}

// None means that the path is not this store's. A path under "share/" or "projects/v2" that fits
// no action gets a not-found reply instead, so the caller need not look further.
std::optional<HTTPServerResponse> AgentProjectStore::answer(const HTTPServerRequest& request)
{
    const auto parts = reply::segments(request.path);
    if (!parts || parts->empty())
        return std::nullopt;
    const std::string& method = request.method;
    if (parts->front() == "share" && parts->size() >= 2) {
        if (parts->size() == 2 && method == "GET")
            return shareRecord((*parts)[1]);
        if (parts->size() == 3 && (*parts)[2] == "remix" && method == "POST")
            return remix((*parts)[1]);
        return reply::notFound(request);
    }
    if (parts->size() < 2 || (*parts)[0] != "projects" || (*parts)[1] != "v2")
        return std::nullopt;
    if (parts->size() == 2) {
        if (method == "GET")
            return reply::json(JSON { { "projects", m_state["projects"] } });
        if (method == "POST") {
            const auto body = reply::objectBody(request);
            return body ? create(*body) : reply::error(400, "The body is not a JSON object");
        }
        return reply::notFound(request);
    }
    const std::string& id = (*parts)[2];
    // Looked up before the action is read, so an unknown project gets 404 whatever was asked of
    // it. The path has at least three segments here.
    JSON* record = project(id);
    if (!record)
        return reply::error(404, "No project " + id);
    const std::string action = parts->size() == 4 ? (*parts)[3] : std::string();
    if (parts->size() == 3 && method == "PATCH") {
        const auto body = reply::objectBody(request);
        return body ? update(*record, *body) : reply::error(400, "The body is not a JSON object");
    }
    // id refers to the path's segment and not to the record, so it stays valid while remove erases
    // that record.
    if (parts->size() == 3 && method == "DELETE")
        return remove(id);
    if (action == "app-icon" && method == "PUT") {
        const auto body = reply::objectBody(request);
        if (!body)
            return reply::error(400, "The body is not a JSON object");
        (*record)["app_icon"] = *body;
        (*record)["updated_at"] = reply::now();
        save();
        return reply::json(JSON { { "project", *record } });
    }
    if (action == "share" && method == "POST")
        return share(*record);
    if (action == "approve-first-run" && method == "POST") {
        (*record)["user_first_run_approval_status"] = "approved";
        save();
        return reply::json(JSON { { "project", *record } });
    }
    return reply::notFound(request);
}

HTTPServerResponse AgentProjectStore::create(const JSON& body)
{
    const auto name = textField(body, "name");
    if (!name || name->empty())
        return reply::error(400, "A project needs a name");
    std::string id = textField(body, "id").value_or(QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString());
    // The identifier becomes a folder name under "repo", so it is checked before a path is built
    // from it.
    if (!reply::isPlainIdentifier(id))
        return reply::error(400, "\"" + id + "\" cannot be a project's identifier");
    if (project(id))
        return reply::error(409, "A project " + id + " exists already");
    const fs::path repository = m_data / "repo" / id;
    LocalGit::createBare(repository);
    // The metadata repository lies inside the project's own folder, so remove deletes both with
    // one call.
    LocalGit::createBare(repository / "metadata");
    JSON record = newRecord(id, *name);
    if (body.contains("github_import") && body["github_import"].is_object()) {
        JSON source = body["github_import"];
        // The sent object is kept as it is except for these two: id and branch are overwritten,
        // and branch stays null until update gets a github_branch.
        source["id"] = randomHex(8);
        source["branch"] = nullptr;
        record["github_import"] = std::move(source);
    }
    m_state["projects"].push_back(record);
    save();
    return reply::json(JSON { { "project", record } });
}

HTTPServerResponse AgentProjectStore::update(JSON& project, const JSON& body)
{
    if (const auto name = textField(body, "name")) {
        if (name->empty())
            return reply::error(400, "A project needs a name");
        project["name"] = *name;
    }
    // Maps the request's keys to those in github_import: a github_branch of "main" is stored as
    // github_import.branch.
    for (const auto& [key, field] : { std::pair { "github_branch", "branch" }, std::pair { "github_default_branch", "default_branch" } }) {
        if (const auto value = textField(body, key)) {
            if (!project.contains("github_import"))
                return reply::error(400, "The project was not imported from GitHub");
            project["github_import"][field] = *value;
        }
    }
    project["updated_at"] = reply::now();
    save();
    return reply::json(JSON { { "project", project } });
}

HTTPServerResponse AgentProjectStore::remove(const std::string& id)
{
    auto& projects = m_state["projects"];
    projects.erase(
        std::remove_if(projects.begin(), projects.end(), [&](const JSON& record) { return record.value("id", "") == id; }), projects.end());
    auto& shares = m_state["shares"];
    for (auto it = shares.begin(); it != shares.end();) {
        if (it.value().value("project_id", "") == id)
            it = shares.erase(it);
        else
            ++it;
    }
    save();
    // The record is already gone from the saved list, so a folder that cannot be deleted does not
    // turn the reply into an error.
    std::error_code ignored;
    fs::remove_all(m_data / "repo" / id, ignored);
    return reply::empty();
}

HTTPServerResponse AgentProjectStore::share(const JSON& project)
{
    const std::string id = project.at("id").get<std::string>();
    // One link per project: sharing again hands out the same one.
    for (const auto& [identifier, shared] : m_state["shares"].items()) {
        if (shared.value("project_id", "") == id)
            return reply::json(
                JSON { { "identifier", identifier }, { "url", m_shareBaseURL + identifier }, { "created_at", shared["created_at"] } });
    }
    const std::string identifier = randomHex(6);
    const std::string now = reply::now();
    m_state["shares"][identifier] = JSON { { "project_id", id }, { "created_at", now } };
    // The parameter hides the method of the same name, hence this->. It is also const, so the
    // record is looked up again to be changed; at relies on the list that newRecord puts in.
    this->project(id)->at("share_identifiers").push_back(identifier);
    save();
    return reply::json(JSON { { "identifier", identifier }, { "url", m_shareBaseURL + identifier }, { "created_at", now } });
}

// Searches the records itself because project is not const. A share whose project is not in the
// list is answered like an unknown one.
HTTPServerResponse AgentProjectStore::shareRecord(const std::string& shareID) const
{
    const JSON& shares = m_state["shares"];
    if (!shares.contains(shareID))
        return reply::error(404, "No shared project " + shareID);
    const JSON& shared = shares[shareID];
    const std::string sourceID = shared.value("project_id", "");
    for (const JSON& record : m_state["projects"]) {
        if (record.value("id", "") != sourceID)
            continue;
        JSON answer { { "identifier", shareID }, { "project_name", record["name"] }, { "source_project_id", sourceID },
            { "created_at", shared["created_at"] } };
        if (record.contains("app_icon"))
            answer["app_icon"] = record["app_icon"];
        return reply::json(answer);
    }
    return reply::error(404, "No shared project " + shareID);
}

// A remix is a project of its own that starts as a copy of the shared one.
HTTPServerResponse AgentProjectStore::remix(const std::string& shareID)
{
    const JSON& shares = m_state["shares"];
    if (!shares.contains(shareID))
        return reply::error(404, "No shared project " + shareID);
    const std::string sourceID = shares[shareID].value("project_id", "");
    // Points into the list of records, so all reading through it has to be done before push_back,
    // which may move them.
    const JSON* source = project(sourceID);
    if (!source)
        return reply::error(404, "No shared project " + shareID);
    const std::string id = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    const fs::path from = m_data / "repo" / sourceID;
    const fs::path to = m_data / "repo" / id;
    LocalGit::copyBare(from, to);
    // The HEAD file shows whether the source has a metadata repository; if not, the remix starts
    // with an empty one.
    if (fs::exists(from / "metadata" / "HEAD"))
        LocalGit::copyBare(from / "metadata", to / "metadata");
    else
        LocalGit::createBare(to / "metadata");
    // The remix takes over the name and, if set, the icon. Times, approval status and the empty
    // list of shares are those of a new project, and a github_import is not carried over.
    JSON record = newRecord(id, source->at("name").get<std::string>());
    if (source->contains("app_icon"))
        record["app_icon"] = (*source)["app_icon"];
    record["remix_source_project_id"] = sourceID;
    record["remix_source_share_identifier"] = shareID;
    m_state["projects"].push_back(record);
    save();
    return reply::json(JSON { { "project", record } });
}

} // namespace vorlix
