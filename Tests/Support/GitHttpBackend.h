#pragma once

#include "Support/HttpMessages.h"

#include <filesystem>
#include <string>

namespace vorlix::test {

// Git's smart-HTTP server for tests: hands each request of an HttpTestServer to git's own
// `git http-backend` CGI program over the bare repositories under a folder. Requests whose
// Authorization header is not the expected one get 401; accepted ones run as user "tester",
// so pushes are allowed.
//
//     HttpTestServer server;
//     GitHttpBackend backend(root, "Basic dGVzdGVyOnNlY3JldA==");
//     server.setHandler([&](const HttpRequest& request) { return backend.handle(request); });
//     // clone server.url("/project.git")
class GitHttpBackend {
public:
    // `git` is the git program to run the CGI program with (found on PATH by default).
    GitHttpBackend(std::filesystem::path projectRoot, std::string expectedAuthorization, std::string git = "git");

    HttpResponse handle(const HttpRequest& request) const;

private:
    std::filesystem::path m_projectRoot;
    std::string m_expectedAuthorization;
    std::string m_git;
};

} // namespace vorlix::test
