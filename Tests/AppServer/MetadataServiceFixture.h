#pragma once

#include "AppServer/Metadata/MetadataSync.h"
#include "AppServer/Server/AppServer.h"
#include "GitProjectFixture.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace vorlix::test {

// Real git against a service whose remotes (the projects' and their metadata repositories) are
// git's HTTP backend, its session header checked; its other routes answer plainly. What a
// conversation's metadata sync did is read where it lands: the commits of the project's
// metadata remote.
class MetadataServiceFixture : public GitProjectFixture {
protected:
    // The service, reached with the session token given.
    void serveService(const std::string& sessionToken)
    {
        std::filesystem::create_directories(m_root / "service" / "repo");
        m_service = std::make_unique<HttpTestServer>();
        m_serviceBackend = std::make_unique<GitHttpBackend>(m_root / "service", basicHeader("t:" + sessionToken));
        m_service->setHandler([this](const HttpRequest& request) {
            if (request.path.starts_with("/repo/"))
                return m_serviceBackend->handle(request);
            if (request.path == "/messages/track-agent-send")
                return HttpResponse::json(200, R"({"tracked":true})");
            return HttpResponse::json(200, "{}");
        });
    }

    quint16 servicePort() const { return m_service->port(); }

    // The project's metadata remote at the service, empty.
    void serveMetadata(const std::string& projectID)
    {
        git(m_root, { "init", "-q", "--bare", "-b", "main", metadataRemote(projectID).string() });
    }

    std::filesystem::path metadataRemote(const std::string& projectID) const { return m_root / "service" / "repo" / projectID / "metadata"; }

    // One conversation's sync as its metadata remote shows it.
    struct MetadataSync {
        // "sync <conversation>", and " with result" when the turn's usage was recorded.
        std::string note;
        // The project's commit the sync was made over.
        std::string codeCommit;
    };

    // The conversation syncs the project's metadata remote holds, oldest first.
    std::vector<MetadataSync> metadataSyncs(const std::string& projectID) const
    {
        const auto remote = metadataRemote(projectID);
        const auto log = git(m_root,
            { "--git-dir", remote.string(), "log", "--reverse",
                "--format=%H%x1f%s%x1f%(trailers:key=session-id,valueonly,separator=)%x1f%(trailers:key=code-commit,valueonly,separator=)%x1e",
                "main" },
            true);
        std::vector<MetadataSync> syncs;
        if (log.starts_with("(failed)"))
            return syncs;
        for (const auto& entry : split(log, '\x1e')) {
            const auto fields = split(entry, '\x1f');
            // A conversation's sync after a turn; renames and the active conversation's record are not.
            if (fields.size() < 4 || fields[1] != "Update conversation transcript" || fields[2].empty())
                continue;
            const auto session = git(m_root, { "--git-dir", remote.string(), "show", fields[0] + ":sessions/" + fields[2] + ".json" }, true);
            const bool withResult = session.find("\"tokenUsage\"") != std::string::npos;
            syncs.push_back({ "sync " + fields[2] + (withResult ? " with result" : ""), fields[3] });
        }
        return syncs;
    }

    // Waits for the project's metadata sync under way, if any (one a turn's end started goes on
    // after the commit it follows): false when it did not end within a minute.
    static bool metadataSyncEnded(AppServer& server, const AgentProject::ID& projectID)
    {
        drainEvents();
        return spinUntil(
            [&] {
                auto& sync = server.metadataSync();
                return !sync.contains(projectID) || !sync.coordinator(projectID)->isSyncInProgress();
            },
            std::chrono::seconds(60));
    }

    std::vector<std::string> metadataSyncNotes(const std::string& projectID) const
    {
        std::vector<std::string> notes;
        for (const auto& sync : metadataSyncs(projectID))
            notes.push_back(sync.note);
        return notes;
    }

    std::unique_ptr<HttpTestServer> m_service;
    std::unique_ptr<GitHttpBackend> m_serviceBackend;

private:
    // The pieces between separators, each trimmed of white space.
    static std::vector<std::string> split(const std::string& text, char separator)
    {
        std::vector<std::string> pieces;
        std::size_t begin = 0;
        while (begin <= text.size()) {
            auto end = text.find(separator, begin);
            if (end == std::string::npos)
                end = text.size();
            auto piece = text.substr(begin, end - begin);
            const auto first = piece.find_first_not_of(" \n\t");
            const auto last = piece.find_last_not_of(" \n\t");
            pieces.push_back(first == std::string::npos ? std::string() : piece.substr(first, last - first + 1));
            begin = end + 1;
        }
        return pieces;
    }
};

} // namespace vorlix::test
