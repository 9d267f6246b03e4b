#pragma once

#include "Base/JSON/JSONCodec.h"
#include "LocalService/Storage/DataFolder.h"
#include "Net/HTTPServer/HTTPServerMessages.h"

#include <map>
#include <optional>
#include <string>
#include <variant>

namespace vorlix {

// The account's classic projects as the service keeps them: one file each under "classic/",
// holding the project's record, its code, its conversation, its commits and the snapshots the
// commits point at. The app lists, creates, fetches and deletes them over HTTP and changes them
// through their edit stream, whose uploads of operations apply here all at once or not at all.
class ClassicProjectStore {
public:
    explicit ClassicProjectStore(const DataFolder& data);

    // Adds a project with this code the first time (the sample project).
    void adopt(const std::string& id, const std::string& name, const std::string& code);

    // "projects", "projects/delete" and "projects/<id>…"; none for other paths.
    std::optional<HTTPServerResponse> answer(const HTTPServerRequest& request);

    bool contains(const std::string& id) const { return m_projects.contains(id); }
    // The project's whole current state, as the edit stream's snapshot carries it.
    JSON contentSnapshot(const std::string& id) const;
    std::string name(const std::string& id) const;
    std::string code(const std::string& id) const;

    // What an upload changed, as the stream tells it ({"messages", "commits", "project", and
    // each content field that changed}), or why it was refused (nothing of it applied then).
    using Applied = std::variant<JSON, std::string>;
    Applied apply(const std::string& id, const JSON& operations);

private:
    HTTPServerResponse create(const JSON& body);
    HTTPServerResponse projectResponse(const JSON& document) const;
    HTTPServerResponse remove(const JSON& body);
    void save(const std::string& id) const;

    const DataFolder& m_data;
    // {"project": record, "code", "messages": […], "commits": […], "snapshots": {id: snapshot}}
    std::map<std::string, JSON> m_projects;
};

} // namespace vorlix
