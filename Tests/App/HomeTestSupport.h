#pragma once

#include "AppServer/Server/AppServer.h"
#include "Base/Async/Clock.h"
#include "Base/JSON/JSONCodec.h"
#include "Support/AppServer/FunctionAgent.h"
#include "Support/HttpTestServer.h"

#include <filesystem>
#include <optional>
#include <string>

namespace vorlix::test {

// The service's agent-project routes as the project server's creation path, its changes and
// its sync use them: it keeps what is made through it, changes a project's name and branch,
// lists them, and forgets what is deleted.
struct AgentProjectRoutes {
    JSON projects = JSON::array();
    // The modification time the service gives what it makes next; a change it stamps with its
    // own time, as the service does.
    std::string updatedAt = "2020-06-07T08:09:10Z";

    std::optional<HttpResponse> answer(const HttpRequest& request)
    {
        static const std::string prefix = "/projects/v2/";
        if (request.method == "POST" && request.path == "/projects/v2") {
            const auto body = JSONDecoder::parse(request.body);
            const JSON project { { "id", body.value("id", "") }, { "name", body.value("name", "") }, { "created_at", "2020-01-02T03:04:05Z" },
                { "updated_at", updatedAt } };
            projects.push_back(project);
            return HttpResponse::json(200, JSON { { "project", project } }.dump());
        }
        if (request.method == "PATCH" && request.path.starts_with(prefix)) {
            const std::string id = request.path.substr(prefix.size());
            for (auto& project : projects) {
                if (project.value("id", "") != id)
                    continue;
                const auto body = JSONDecoder::parse(request.body);
                for (const char* key : { "name", "github_branch", "github_default_branch" }) {
                    if (body.contains(key))
                        project[key] = body[key];
                }
                project["updated_at"] = Clock::current().wallNow().iso8601(Date::FractionalSeconds::With);
                return HttpResponse::json(200, JSON { { "project", project } }.dump());
            }
            return HttpResponse::json(404, R"({"message":"Not found"})");
        }
        if (request.method == "DELETE" && request.path.starts_with(prefix)) {
            const std::string id = request.path.substr(prefix.size());
            for (auto it = projects.begin(); it != projects.end(); ++it)
                if (it->value("id", "") == id) {
                    projects.erase(it);
                    break;
                }
            return HttpResponse::json(200, "{}");
        }
        if (request.path == "/projects/v2")
            return HttpResponse::json(200, JSON { { "projects", projects } }.dump());
        return std::nullopt;
    }
};

// A project server's world for the application's tests: its folders under `base`, no folder
// watching, no agents.
inline AppServer::Environment quietServerEnvironment(std::filesystem::path base)
{
    AppServer::Environment environment;
    environment.baseDirectoryURL = std::move(base);
    environment.directoryEvents = [](std::filesystem::path) { return AppServer::Environment::DirectoryEvents::makeStream().first; };
    environment.createAgent = [](AgentParameters parameters) { return test::FunctionAgent::make({}, std::move(parameters)); };
    return environment;
}

} // namespace vorlix::test
