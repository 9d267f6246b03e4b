#pragma once

#include "Support/GitHttpBackend.h"
#include "Support/HttpTestServer.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vorlix::test {

// Serves bare repositories through git's own backend, but the answer to a pack exchange (the
// POST of upload-pack or receive-pack, or only those the filter picks) stops after its head
// and first bytes, with the connection left open: the client is then in the middle of a
// transfer, and stays there until it is stopped.
class StallingGitServer {
public:
    // Which POSTs stall, by their path ("/project.git/git-receive-pack"); all when empty.
    using StallFilter = std::function<bool(const std::string& path)>;

    StallingGitServer(const std::filesystem::path& root, const std::string& authorization, const std::string& git = "git",
        StallFilter stalls = {});

    HttpTestServer server;
    // Called each time a transfer stalls.
    std::function<void()> onStall;
    std::size_t stalledCount() const { return m_held.size(); }
    // Whether any client of a stalled transfer still holds its connection.
    bool anyStalledStillConnected() const;

private:
    GitHttpBackend m_backend;
    StallFilter m_stalls;
    std::vector<std::shared_ptr<HttpResponseWriter>> m_held;
};

} // namespace vorlix::test
