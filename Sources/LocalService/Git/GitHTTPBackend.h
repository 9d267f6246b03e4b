#pragma once

#include "Net/HTTPServer/HTTPServerMessages.h"

#include <filesystem>
#include <string>

namespace vorlix {

// Git's smart-HTTP server for tests: hands each request of an LoopbackHTTPServer to git's own
// `git http-backend` CGI program over the bare repositories under a folder. Requests whose
// Authorization header is not the expected one get 401; accepted ones run as user "tester",
// so pushes are allowed.
//
//     LoopbackHTTPServer server;
//     GitHTTPBackend backend(root, "Basic dGVzdGVyOnNlY3JldA==");
//     server.setHandler([&](const HTTPServerRequest& request) { return backend.handle(request); });
//     // clone server.url("/project.git")
class GitHTTPBackend {
public:
    // `git` is the git program to run the CGI program with (found on PATH by default).
    GitHTTPBackend(std::filesystem::path projectRoot, std::string expectedAuthorization, std::string git = "git");

    HTTPServerResponse handle(const HTTPServerRequest& request) const;

private:
    std::filesystem::path m_projectRoot;
    std::string m_expectedAuthorization;
    std::string m_git;
};

} // namespace vorlix
