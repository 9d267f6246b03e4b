#pragma once

#include "Base/JSON/JSONCodec.h"
#include "LocalService/Storage/DataFolder.h"
#include "Net/HTTPServer/HTTPServerMessages.h"

#include <optional>
#include <string>

namespace vorlix {

// The account's agent projects as the service keeps them: their records (projects.json) and
// their repositories, each with its metadata repository, hosted over git under "repo/". A new
// project gets empty repositories for the app to push to; a remix is a copy of the shared
// project, repositories and all; deleting a project deletes its repositories and its shares.
class AgentProjectStore {
public:
    // `shareBaseURL` starts the share links it hands out ("http://127.0.0.1:3001/share/").
    AgentProjectStore(const DataFolder& data, std::string shareBaseURL);

    // Adds the record of a project whose repositories already exist (the sample project) the
    // first time.
    void adopt(const std::string& id, const std::string& name);

    // "projects/v2…" and "share/…"; none for other paths.
    std::optional<HTTPServerResponse> answer(const HTTPServerRequest& request);

private:
    HTTPServerResponse create(const JSON& body);
    HTTPServerResponse update(JSON& project, const JSON& body);
    HTTPServerResponse remove(const std::string& id);
    HTTPServerResponse share(const JSON& project);
    HTTPServerResponse remix(const std::string& shareID);
    HTTPServerResponse shareRecord(const std::string& shareID) const;
    JSON* project(const std::string& id);
    void save() const;

    const DataFolder& m_data;
    std::string m_shareBaseURL;
    // {"projects": [record…], "shares": {identifier: {"project_id", "created_at"}}}
    JSON m_state;
};

} // namespace vorlix
