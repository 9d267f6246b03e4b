#pragma once

#include "AppServer/Repository/AgentProjectGitRepository.h"
#include "Base/Core/Data.h"
#include "Base/Process/Process.h"
#include "Base/Process/ProgramLookup.h"
#include "Support/AwaitTask.h"
#include "Support/GitHttpBackend.h"
#include "Support/HttpTestServer.h"
#include "Support/TemporaryHome.h"
#include "Support/Files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace vorlix::test {

inline std::string basicHeader(std::string_view credential)
{
    return "Basic " + base64Encode(Data(credential.begin(), credential.end()));
}

// Real git in the test's own folder: project folders, an "origin" served by git's smart-HTTP
// backend (the only transport the repository's runs may use), and git run straight to set the
// scene and look at it afterwards.
class GitProjectFixture : public ::testing::Test {
protected:
    static constexpr const char* authorization = "Basic dGVzdGVyOnNlY3JldA==";

    void SetUp() override
    {
        m_root = std::filesystem::canonical(temporaryRoot());
        // No repository above the test's folder is ever found, and no system configuration read.
        setVariable("GIT_CEILING_DIRECTORIES", m_root.parent_path().string());
        setVariable("GIT_CONFIG_NOSYSTEM", "1");
        setVariable("GIT_COMMITTER_NAME", "Tester");
        setVariable("GIT_COMMITTER_EMAIL", "tester@example.com");
        std::filesystem::create_directories(m_root / "served");
    }

    void TearDown() override
    {
        for (const auto& [name, value] : m_saved) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

    void setVariable(const std::string& name, const std::string& value)
    {
        if (!m_saved.count(name)) {
            const char* old = std::getenv(name.c_str());
            m_saved.emplace(name, old ? std::optional<std::string>(old) : std::nullopt);
        }
        ::setenv(name.c_str(), value.c_str(), 1);
    }

    // Puts a git ahead of the real one on PATH that notes each command it is started for, with
    // its first argument ("-c" settings left out), one line each in the file returned.
    std::filesystem::path logGitCommands()
    {
        const char* path = std::getenv("PATH");
        const auto real = findProgram("git", path ? std::optional<std::string>(path) : std::nullopt);
        EXPECT_TRUE(real.path);
        const auto log = m_root / "git-runs.log";
        writeFile(m_root / "bin/git",
            "#!/bin/sh\n"
            "named() { while [ \"$1\" = -c ]; do shift 2; done; printf '%s %s\\n' \"$1\" \"$2\"; }\n"
            "named \"$@\" >> '" + log.string() + "'\n"
            "exec '" + (real.path ? real.path->string() : std::string("git")) + "' \"$@\"\n");
        std::filesystem::permissions(m_root / "bin/git", std::filesystem::perms::owner_all);
        setVariable("PATH", (m_root / "bin").string() + ":" + (path ? path : ""));
        return log;
    }

    // git run straight; its trimmed output. A failure fails the test unless it is allowed.
    std::string git(const std::filesystem::path& directory, std::vector<std::string> arguments, bool mayFail = false) const
    {
        arguments.insert(arguments.begin(), "git");
        Process::Configuration configuration { .arguments = arguments, .workingDirectory = directory };
        configuration.standardOutputLimit = 64 * 1024 * 1024;
        auto result = awaitTask(Process::run(configuration));
        if (!mayFail) {
            EXPECT_TRUE(result.status.isSuccess()) << arguments[1] << ": " << result.standardError;
        }
        auto output = result.standardOutput;
        while (!output.empty() && (output.back() == '\n' || output.back() == ' '))
            output.pop_back();
        return result.status.isSuccess() ? output : "(failed) " + result.standardError;
    }

    // A folder with a repository on "main" and one commit per subject, each adding a file.
    std::filesystem::path makeProject(const std::string& name, const std::vector<std::string>& subjects)
    {
        auto directory = m_root / name;
        initRepository(directory, subjects);
        return directory;
    }

    // The same in a folder given whole (a server's project folder).
    void initRepository(const std::filesystem::path& directory, const std::vector<std::string>& subjects)
    {
        std::filesystem::create_directories(directory);
        git(directory, { "init", "-q", "-b", "main" });
        git(directory, { "config", "user.name", "Tester" });
        git(directory, { "config", "user.email", "tester@example.com" });
        for (std::size_t i = 0; i < subjects.size(); ++i) {
            writeFile(directory / ("file" + std::to_string(i) + ".txt"), subjects[i] + "\n");
            git(directory, { "add", "-A" });
            git(directory, { "commit", "-q", "-m", subjects[i] });
        }
    }

    // The served origin: a bare repository behind the HTTP backend, whose Basic header is checked.
    std::string serveOrigin(const std::string& name = "origin.git")
    {
        if (!m_server) {
            m_server = std::make_unique<HttpTestServer>();
            m_backend = std::make_unique<GitHttpBackend>(m_root / "served", authorization);
            m_server->setHandler([this](const HttpRequest& request) { return m_backend->handle(request); });
        }
        git(m_root, { "init", "-q", "--bare", "-b", "main", (m_root / "served" / name).string() });
        return m_server->url("/" + name).toString().toStdString();
    }

    std::string serverOrigin() const { return "http://127.0.0.1:" + std::to_string(m_server->port()); }

    GitRepository credentialed(const std::filesystem::path& directory) const
    {
        return GitRepository(directory, { std::string("Authorization: ") + authorization }, m_server ? serverOrigin() : std::string());
    }

    // The project repository on a folder, with the origin's header when one is served.
    AgentProjectGitRepository project(const std::filesystem::path& directory, bool imported = false) const
    {
        return AgentProjectGitRepository(credentialed(directory), "tester@example.com", imported);
    }

    // Real git talking to the served origin with the header.
    std::string remoteGit(const std::filesystem::path& directory, std::vector<std::string> arguments, bool mayFail = false) const
    {
        arguments.insert(arguments.begin(), { "-c", std::string("http.extraHeader=Authorization: ") + authorization });
        return git(directory, std::move(arguments), mayFail);
    }

    std::string subjects(const std::filesystem::path& directory, const std::string& revision = "HEAD") const
    {
        return git(directory, { "log", "--format=%s", revision }, true);
    }

    std::filesystem::path m_root;
    std::unique_ptr<HttpTestServer> m_server;
    std::unique_ptr<GitHttpBackend> m_backend;
    std::map<std::string, std::optional<std::string>> m_saved;
};

} // namespace vorlix::test
