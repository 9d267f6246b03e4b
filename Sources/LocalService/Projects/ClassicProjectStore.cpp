/*
 * Keeps each classic project as one JSON document in m_projects, mirrored to a file of its own,
 * and serves listing, creating, reading and deleting over HTTP. Edits come through apply, which
 * runs a list of operations on a copy of the document and puts the copy in place when all have
 * succeeded. Within a document, snapshots hold content, commits point to snapshots, and making a
 * commit current copies its snapshot into the project's record and code. The two field tables
 * decide which fields those steps may touch.
 */
#include "LocalService/Projects/ClassicProjectStore.h"

#include "Base/Core/Date.h"
#include "LocalService/Routes/ServiceReply.h"

#include <QUuid>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <string_view>
#include <set>
#include <stdexcept>
#include <utility>

namespace vorlix {

namespace fs = std::filesystem;
namespace reply = ServiceReply;

namespace {

constexpr const char* folder = "classic";

// The content fields a project's record holds, beside its code; each is also the commit's
// name for a change of it unless said otherwise.
constexpr std::array<const char*, 9> recordContentFields {
    "name",
    "icon_symbol",
    "accent_color",
    "foreground_color",
    "background_color",
    "version",
    "instructions",
    "min_os_version",
    "capabilities",
};
// What a snapshot may set, and the change a commit reports for it.
constexpr std::array<std::pair<const char*, const char*>, 9> snapshotFields { {
    { "code", "code" },
    { "name", "project_name" },
    { "icon_symbol", "icon_symbol" },
    { "accent_color", "accent_color" },
    { "foreground_color", "foreground_color" },
    { "background_color", "background_color" },
    { "instructions", "instructions" },
    { "min_os_version", "min_os_version" },
    { "capabilities", "capabilities" },
} };

// The path is relative to the data folder. Loading, saving and removing all go through here, so
// the identifier must be fit for a file name.
fs::path fileOf(const std::string& id)
{
    return fs::path(folder) / (id + ".json");
}

// The code sits beside the record and not in it, so replies that send records alone do not carry
// it.
JSON newDocument(const std::string& id, const std::string& name, const std::string& code)
{
    const std::string now = reply::now();
    JSON record = { { "id", id }, { "name", name }, { "kind", "app" }, { "icon_symbol", "hammer" }, { "accent_color", "blue" },
        { "foreground_color", "white" }, { "background_color", "blue" }, { "version", "1.0" }, { "instructions", "" },
        { "min_os_version", "18.0" }, { "capabilities", JSON::object() }, { "created_at", now }, { "updated_at", now } };
    return JSON { { "project", std::move(record) }, { "code", code }, { "messages", JSON::array() }, { "commits", JSON::array() },
        { "snapshots", JSON::object() } };
}

// Checks the parts that later code indexes without asking. The null default lets a missing part
// fail its type test, and contains has to come before [] since a const [] on a missing key is
// undefined.
bool isDocument(const JSON& document)
{
    return document.is_object() && document.contains("project") && document["project"].is_object() && document["project"].contains("id")
        && document["project"]["id"].is_string() && document.value("code", JSON()).is_string()
        && document.value("messages", JSON()).is_array() && document.value("commits", JSON()).is_array()
        && document.value("snapshots", JSON()).is_object();
}

// The value a content field has now: the code, or the record's field.
JSON contentValue(const JSON& document, const std::string& field)
{
    if (field == "code")
        return document["code"];
    // A field the record lacks reads as null, which differs from any text or object, so setting it
    // counts as a change.
    return document["project"].value(field, JSON());
}

void setContentValue(JSON& document, const std::string& field, JSON value, JSON& updates)
{
    // An unchanged value is not reported in the updates: setting the name "Clock" on a project
    // called "Clock" does nothing.
    if (contentValue(document, field) == value)
        return;
    updates[field] = value;
    if (field == "code")
        document["code"] = std::move(value);
    else
        document["project"][field] = std::move(value);
}

// An identifier field of an operation: a plain text the service can keep.
std::optional<std::string> identifier(const JSON& operation, const char* key)
{
    const auto found = operation.find(key);
    if (found == operation.end() || !found->is_string() || !reply::isPlainIdentifier(found->get<std::string>()))
        return std::nullopt;
    return found->get<std::string>();
}

// An optional identifier: absent or null, or a plain text; false when it is neither.
bool optionalIdentifier(const JSON& operation, const char* key)
{
    const auto found = operation.find(key);
    return found == operation.end() || found->is_null() || identifier(operation, key).has_value();
}

// The app writes a content block's times as seconds since 2001; the service keeps and sends
// them as it sends every time, ISO 8601 with milliseconds.
void serviceTimes(JSON& blocks)
{
    for (JSON& block : blocks) {
        if (!block.is_object())
            continue;
        for (const char* key : { "start_time", "stop_time" }) {
            // Times that are already text are left alone, so a message sent again in the service's
            // form is not converted twice.
            if (const auto found = block.find(key); found != block.end() && found->is_number())
                *found = Date { found->get<double>() }.iso8601(Date::FractionalSeconds::With);
        }
    }
}

bool isOneOf(const JSON& value, std::initializer_list<std::string_view> texts)
{
    return value.is_string() && std::find(texts.begin(), texts.end(), value.get<std::string>()) != texts.end();
}

// Replaces the entry with the same key at its place in the list, or adds the new one at the end.
// The new entry takes over whole: fields that only the old one had are lost. entry[key] must be a
// text, which the caller checks.
void upsert(JSON& list, JSON entry, const char* key)
{
    const std::string id = entry[key].get<std::string>();
    const auto same = std::find_if(list.begin(), list.end(), [&](const JSON& existing) { return existing.value(key, "") == id; });
    if (same != list.end())
        *same = std::move(entry);
    else
        list.push_back(std::move(entry));
}

const JSON* findCommit(const JSON& document, const std::string& id)
{
    for (const JSON& commit : document["commits"]) {
        if (commit.value("id", "") == id)
            return &commit;
    }
    return nullptr;
}

// Applies one operation to the document; the fault when it cannot.
std::optional<std::string> applyOperation(JSON& document, const JSON& operation, JSON& updates)
{
    // A fault can come after part of an operation is done, as in set_content, so the document
    // passed in must be a copy that the caller can drop.
    if (!operation.is_object() || !operation.contains("type") || !operation["type"].is_string())
        return "An operation is not an object with a type";
    const std::string type = operation["type"].get<std::string>();
    const std::string projectID = document["project"]["id"].get<std::string>();
    const std::string now = reply::now();
    // Messages and snapshots are stored as sent, without the type, so fields not checked here are
    // kept too. The service's own fields are set over whatever was sent.
    JSON entry = operation;
    entry.erase("type");
    if (type == "create_or_update_message") {
        if (!identifier(operation, "client_id") || !operation.value("content_blocks", JSON()).is_array()
            || !isOneOf(operation.value("role", JSON()), { "user", "assistant" })
            || !optionalIdentifier(operation, "previous_message_client_id") || !optionalIdentifier(operation, "snapshot_id"))
            return "A message needs a client_id, its content_blocks and its role";
        entry["project_id"] = projectID;
        // Done before the entry is stored, so that the document and the updates both carry the
        // converted times.
        serviceTimes(entry["content_blocks"]);
        upsert(document["messages"], entry, "client_id");
        updates["messages"].push_back(std::move(entry));
        return std::nullopt;
    }
    if (type == "create_or_update_snapshot") {
        const auto id = identifier(operation, "id");
        if (!id || !operation.value("code", JSON()).is_string() || !operation.value("name", JSON()).is_string())
            return "A snapshot needs an id, a name and its code";
        entry["project_id"] = projectID;
        // Replacing a snapshot keeps the time of its first creation; a created_at in the operation
        // is overwritten either way. Snapshots are not reported in the updates.
        entry["created_at"] = document["snapshots"].contains(*id) ? document["snapshots"][*id].value("created_at", now) : now;
        entry["updated_at"] = now;
        document["snapshots"][*id] = std::move(entry);
        return std::nullopt;
    }
    if (type == "create_commit") {
        const auto id = identifier(operation, "id");
        if (!id || !optionalIdentifier(operation, "previous_commit_id") || !optionalIdentifier(operation, "message_client_id")
            || !optionalIdentifier(operation, "project_snapshot_id"))
            return "A commit needs an id";
        if (operation.contains("kind") && !isOneOf(operation["kind"], { "message", "user_edit" }))
            return "A commit's kind is message or user_edit";
        // Unlike messages and snapshots, a commit cannot be written again: a second one with the
        // same id is a fault.
        if (findCommit(document, *id))
            return "The commit " + *id + " exists already";
        JSON changes = JSON::array();
        if (const auto snapshotID = identifier(operation, "project_snapshot_id")) {
            // The snapshot must be there already, so within one batch its operation has to come
            // before the commit's.
            if (!document["snapshots"].contains(*snapshotID))
                return "No snapshot " + *snapshotID;
            const JSON& snapshot = document["snapshots"][*snapshotID];
            for (const auto& [field, change] : snapshotFields) {
                // Compared with the content as it is now, so a commit has to be created before it
                // is made current; afterwards nothing would differ. With the project named
                // "Clock", the snapshot named "Timer" and all else equal, changes is
                // ["project_name"]. A field that is absent or null is no change.
                if (snapshot.contains(field) && !snapshot[field].is_null() && snapshot[field] != contentValue(document, field))
                    changes.push_back(change);
            }
        }
        // Built field by field, so unlike with a message nothing extra from the operation is kept;
        // links that were not sent become null.
        JSON commit = { { "id", *id }, { "kind", operation.value("kind", JSON("message")) }, { "project_id", projectID },
            { "previous_commit_id", operation.value("previous_commit_id", JSON()) },
            { "message_client_id", operation.value("message_client_id", JSON()) },
            { "project_snapshot_id", operation.value("project_snapshot_id", JSON()) }, { "created_at", now }, { "updated_at", now },
            { "changes", std::move(changes) }, { "starts_new_conversation", operation.value("starts_new_conversation", false) } };
        document["commits"].push_back(commit);
        updates["commits"].push_back(std::move(commit));
        return std::nullopt;
    }
    if (type == "set_current_commit" || type == "set_rollback_commit") {
        // A null commit_id clears the pointer, but leaving the key out is a fault.
        if (!operation.contains("commit_id") || !optionalIdentifier(operation, "commit_id"))
            return "A commit pointer needs a commit_id, or null";
        const JSON& target = operation["commit_id"];
        const JSON* commit = target.is_null() ? nullptr : findCommit(document, target.get<std::string>());
        if (!target.is_null() && !commit)
            return "No commit " + target.get<std::string>();
        // For a rollback commit the pointer is all that changes; the content follows the current
        // commit alone.
        document["project"][type == "set_current_commit" ? "current_commit_id" : "rollback_commit_id"] = target;
        // The current commit is the project's state: its snapshot becomes the content.
        if (type == "set_current_commit" && commit) {
            if (const auto snapshotID = identifier(*commit, "project_snapshot_id");
                snapshotID && document["snapshots"].contains(*snapshotID)) {
                const JSON snapshot = document["snapshots"][*snapshotID];
                // A field the snapshot lacks keeps the project's value. version is not among the
                // snapshot fields, so making a commit current does not alter it.
                for (const auto& [field, change] : snapshotFields) {
                    if (snapshot.contains(field) && !snapshot[field].is_null())
                        setContentValue(document, field, snapshot[field], updates);
                }
            }
        }
        return std::nullopt;
    }
    if (type == "set_content") {
        for (const auto& [key, value] : operation.items()) {
            if (key == "type")
                continue;
            const bool known
                = key == "code" || std::find(recordContentFields.begin(), recordContentFields.end(), key) != recordContentFields.end();
            if (!known)
                return "A content change cannot set " + key;
            // capabilities must be an object and the rest texts, so null is refused and a field
            // cannot be cleared with it.
            if (key == "capabilities" ? !value.is_object() : !value.is_string())
                return "The content field " + key + " has the wrong type";
            setContentValue(document, key, value, updates);
        }
        return std::nullopt;
    }
    return "Unknown operation " + type;
}

} // namespace

ClassicProjectStore::ClassicProjectStore(const DataFolder& data) : m_data(data)
{
    std::error_code missing;
    // With the error code, a folder that does not exist gives an empty walk instead of an
    // exception, so a first start simply has no projects.
    for (const auto& entry : fs::directory_iterator(m_data / folder, missing)) {
        const std::string id = entry.path().stem().string();
        if (!entry.is_regular_file() || entry.path().extension() != ".json" || !reply::isPlainIdentifier(id))
            continue;
        auto document = m_data.readJSON(fileOf(id));
        // The identifier inside must match the file's name, since save writes to the file named
        // after the map's key. One bad file stops the construction, rather than its project being
        // silently absent.
        if (!document || !isDocument(*document) || (*document)["project"]["id"] != id)
            throw std::runtime_error((m_data.root() / fileOf(id)).string() + " is not one of the local service's classic projects");
        m_projects.emplace(id, std::move(*document));
    }
}

void ClassicProjectStore::adopt(const std::string& id, const std::string& name, const std::string& code)
{
    if (contains(id))
        return;
    m_projects.emplace(id, newDocument(id, name, code));
    save(id);
}

void ClassicProjectStore::save(const std::string& id) const
{
    // Writes what the map holds, so a change has to be put there first; an unknown identifier
    // makes at throw.
    m_data.writeJSON(fileOf(id), m_projects.at(id));
}

// An identifier not kept here gets a 404, and "projects/v2" would be read as one, so requests for
// the agent projects must reach AgentProjectStore first. None is returned for other first segments
// and for requests on a known project that are not handled here.
std::optional<HTTPServerResponse> ClassicProjectStore::answer(const HTTPServerRequest& request)
{
    const auto parts = reply::segments(request.path);
    if (!parts || parts->empty() || parts->front() != "projects")
        return std::nullopt;
    const std::string& method = request.method;
    if (parts->size() == 1) {
        if (method == "GET") {
            JSON list = JSON::array();
            for (const auto& [id, document] : m_projects)
                list.push_back(document["project"]);
            return reply::json(JSON { { "projects", std::move(list) } });
        }
        if (method == "POST") {
            const auto body = reply::objectBody(request);
            return body ? create(*body) : reply::error(400, "The body is not a JSON object");
        }
        return reply::notFound(request);
    }
    // Tested before the lookup, which would take "delete" for a project's identifier.
    if (parts->size() == 2 && (*parts)[1] == "delete" && method == "POST") {
        const auto body = reply::objectBody(request);
        return body ? remove(*body) : reply::error(400, "The body is not a JSON object");
    }
    const auto found = m_projects.find((*parts)[1]);
    if (found == m_projects.end())
        return reply::error(404, "No project " + (*parts)[1]);
    if (parts->size() == 2 && method == "GET")
        return projectResponse(found->second);
    return std::nullopt;
}

HTTPServerResponse ClassicProjectStore::create(const JSON& body)
{
    const auto name = body.find("name");
    if (name == body.end() || !name->is_string() || name->get<std::string>().empty())
        return reply::error(400, "A project needs a name");
    const std::string id = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    const auto& document = m_projects.emplace(id, newDocument(id, name->get<std::string>(), "")).first->second;
    save(id);
    return projectResponse(document);
}

HTTPServerResponse ClassicProjectStore::projectResponse(const JSON& document) const
{
    const JSON content = { { "messages", document["messages"] }, { "commits", document["commits"] }, { "project", document["project"] } };
    return reply::json(JSON { { "project", document["project"] }, { "content", content } });
}

HTTPServerResponse ClassicProjectStore::remove(const JSON& body)
{
    const auto ids = body.find("ids");
    if (ids == body.end() || !ids->is_array())
        return reply::error(400, "Say which projects to delete in \"ids\"");
    // The account's agent projects are deleted elsewhere; an identifier of none is no fault.
    for (const JSON& id : *ids) {
        // erase gives the number removed, so an identifier that is not kept, or is listed a second
        // time, is skipped without touching a file.
        if (!id.is_string() || !m_projects.erase(id.get<std::string>()))
            continue;
        std::error_code ignored;
        fs::remove(m_data.root() / fileOf(id.get<std::string>()), ignored);
    }
    return reply::empty();
}

JSON ClassicProjectStore::contentSnapshot(const std::string& id) const
{
    // at throws on an unknown identifier, here as in name and code, so callers have to know that
    // the project exists.
    const JSON& document = m_projects.at(id);
    const JSON& record = document["project"];
    JSON content
        = { { "project", record }, { "messages", document["messages"] }, { "commits", document["commits"] }, { "code", document["code"] } };
    // Repeats the record's fields at the top level, with a default so that each is present: an
    // empty object for capabilities and an empty text for the others.
    for (const char* field : recordContentFields)
        content[field] = record.value(field, field == std::string_view("capabilities") ? JSON::object() : JSON(""));
    if (record.contains("app_icon"))
        content["app_icon"] = record["app_icon"];
    return content;
}

std::string ClassicProjectStore::name(const std::string& id) const
{
    return m_projects.at(id)["project"].value("name", "");
}

std::string ClassicProjectStore::code(const std::string& id) const
{
    return m_projects.at(id).value("code", "");
}

ClassicProjectStore::Applied ClassicProjectStore::apply(const std::string& id, const JSON& operations)
{
    const auto found = m_projects.find(id);
    if (found == m_projects.end())
        return std::string("No project " + id);
    if (!operations.is_array())
        return std::string("The operations are not a list");
    // Working on a copy makes the batch all or nothing: if the third of five operations fails, the
    // kept document and its file stay as they were.
    JSON document = found->second;
    JSON updates = { { "messages", JSON::array() }, { "commits", JSON::array() } };
    for (const JSON& operation : operations) {
        if (auto fault = applyOperation(document, operation, updates))
            return std::move(*fault);
    }
    // Set before the record goes into the updates, so the reply carries the new time. An empty
    // list of operations gets here too and still moves it.
    document["project"]["updated_at"] = reply::now();
    updates["project"] = document["project"];
    found->second = std::move(document);
    save(id);
    return updates;
}

} // namespace vorlix
