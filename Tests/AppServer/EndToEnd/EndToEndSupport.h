#pragma once

#include "ProjectProtocol/Connection/AppServerConnection.h"
#include "ProjectClient/Connection/RemoteAppClient.h"
#include "ProjectProtocol/Protocol/AppServerClientMessage.h"
#include "ProjectProtocol/Subscriptions/ProjectContentSubscription.h"
#include "ProjectProtocol/Subscriptions/ProjectListSubscription.h"
#include "ProjectProtocol/Subscriptions/TranscriptSubscription.h"
#include "Base/JSON/JSONCodec.h"
#include "GitProjectFixture.h"
#include "Net/LocalNetwork/BonjourTransport.h"
#include "Support/FakeMessagesServer.h"
#include "Support/FakeResponsesServer.h"
#include "Support/Files.h"
#include "Support/GitHttpBackend.h"
#include "Support/HttpTestServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vorlix::test {

// git run straight, without a shell, its exit status only; for the fake service's own work.
inline bool runGitQuietly(const std::vector<std::string>& arguments)
{
    std::vector<std::string> argv { "git" };
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> raw;
    for (auto& argument : argv)
        raw.push_back(argument.data());
    raw.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, "git", &actions, nullptr, raw.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return false;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The online service as the project server reaches it: agent projects (each created one gets
// its project and metadata remotes), GitHub accounts and installation tokens, its model proxy
// in front of the two fake providers, and git's HTTP backend for the remotes. "GitHub" is a
// second server with its own backend. Every moment worth stopping the server in is told to
// `onWindow` as it begins: "model", "title", "push", "metadataPush", "metadataRefs" (the first
// request of every clone or fetch of a metadata remote), "metadataFetch" (the clone's or
// fetch's transfer), "create". A window named in `heldWindows` keeps its answer back until
// `http.releaseHeld()`; one in `windowDelays` is answered that much later.
class FakeService {
public:
    static constexpr const char* sessionToken = "session-token-1";
    static constexpr const char* installationToken = "ghs_install";
    static constexpr const char* titleMarker = "Write a git commit title";

    explicit FakeService(std::filesystem::path root)
        : m_root(std::move(root))
        , m_backend(m_root / "service", basicHeader(std::string("t:") + sessionToken))
        , m_gitHubBackend(m_root / "github", basicHeader(std::string("x-access-token:") + installationToken))
    {
        std::filesystem::create_directories(m_root / "service" / "repo");
        std::filesystem::create_directories(m_root / "github" / "octo");
        http.setHandler([this](const HttpRequest& request) { return answer(request); });
        gitHub.setHandler([this](const HttpRequest& request) { return m_gitHubBackend.handle(request); });
    }

    std::filesystem::path projectRemote(const std::string& id) const { return m_root / "service" / "repo" / id; }
    std::filesystem::path metadataRemote(const std::string& id) const { return projectRemote(id) / "metadata"; }
    std::filesystem::path gitHubRemote(const std::string& name) const { return m_root / "github" / "octo" / (name + ".git"); }

    HttpTestServer http;
    HttpTestServer gitHub;
    FakeMessagesServer messages;
    FakeResponsesServer responses;
    std::function<void(const std::string& window)> onWindow;
    // Each window's start is also held this long before it is answered, so a stop can fall
    // inside it.
    std::chrono::milliseconds windowHold { 0 };
    std::set<std::string> heldWindows;
    std::map<std::string, std::chrono::milliseconds> windowDelays;
    std::map<std::string, JSON> projects;
    int refusedModelRequests = 0;

private:
    static bool asksForStructuredOutput(const std::string& body)
    {
        try {
            return test::FakeMessagesServer::asksForStructuredOutput(JSON::parse(body));
        } catch (const JSON::exception&) {
            return false;
        }
    }

    HttpResponse held(HttpResponse response, const std::string& window)
    {
        if (onWindow)
            onWindow(window);
        const auto slow = windowDelays.find(window);
        response.delay = windowHold + (slow == windowDelays.end() ? std::chrono::milliseconds(0) : slow->second);
        if (heldWindows.contains(window))
            response.hold = HttpResponse::Hold::BeforeHead;
        return response;
    }

    HttpResponse answer(const HttpRequest& request)
    {
        const bool anthropic = request.path.starts_with("/anthropic/");
        if (anthropic || request.path.starts_with("/openai/")) {
            if (request.header("authorization") != "Bearer " + std::string(sessionToken)) {
                ++refusedModelRequests;
                return HttpResponse::json(401, R"({"type":"error","error":{"type":"authentication_error","message":"invalid session"}})");
            }
            auto forwarded = request;
            const std::size_t prefix = std::strlen(anthropic ? "/anthropic" : "/openai");
            forwarded.path = request.path.substr(prefix);
            forwarded.target = request.target.substr(prefix);
            const bool title = request.body.find(titleMarker) != std::string::npos;
            const bool model = forwarded.path.ends_with("/messages") || forwarded.path.ends_with("/responses");
            // Claude Code names a new conversation beside its turn: no step of the turn's own.
            const bool conversationTitle = anthropic && asksForStructuredOutput(request.body);
            auto response = anthropic ? messages.answerForwarded(std::move(forwarded)) : responses.answerForwarded(std::move(forwarded));
            if (conversationTitle)
                return response;
            return model ? held(std::move(response), title ? "title" : "model") : response;
        }
        if (request.path == "/github/clone-token")
            return HttpResponse::json(200, std::string(R"({"token":")") + installationToken + R"(","expires_at":"2030-01-01T00:00:00Z"})");
        if (request.path == "/github/account")
            return HttpResponse::json(200,
                R"({"account":{"login":"octo","installations":[{"id":77,"account_login":"octo","account_type":"User","repository_selection":"all"}]}})");
        if (request.path.starts_with("/repo/")) {
            if (request.method == "POST" && request.path.ends_with("/git-receive-pack")) {
                const bool metadata = request.path.find("/metadata/") != std::string::npos;
                auto response = m_backend.handle(request);
                return held(std::move(response), metadata ? "metadataPush" : "push");
            }
            // A clone or fetch of a metadata remote: what a restore waits for. Every one starts
            // with the remote's refs, even one that finds nothing new and transfers nothing.
            if (request.method == "POST" && request.path.ends_with("/metadata/git-upload-pack"))
                return held(m_backend.handle(request), "metadataFetch");
            if (request.method == "GET" && request.path.ends_with("/metadata/info/refs")
                && request.target.find("service=git-upload-pack") != std::string::npos)
                return held(m_backend.handle(request), "metadataRefs");
            return m_backend.handle(request);
        }
        if (request.path == "/projects/v2" || request.path.starts_with("/projects/v2/"))
            return answerProjects(request);
        return HttpResponse::json(200, "{}");
    }

    HttpResponse answerProjects(const HttpRequest& request)
    {
        if (request.method == "GET" && request.path == "/projects/v2") {
            JSON list = JSON::array();
            for (const auto& [id, project] : projects)
                list.push_back(project);
            return HttpResponse::json(200, JSON { { "projects", list } }.dump());
        }
        const auto body = JSONDecoder::parse(request.body.empty() ? "{}" : request.body);
        const std::string pathID = request.path.size() > 13 ? request.path.substr(13) : std::string();
        const std::string id = body.value("id", pathID);
        if (request.method == "DELETE") {
            projects.erase(id);
            return HttpResponse::json(200, "{}");
        }
        if (request.method == "POST") {
            if (onWindow)
                onWindow("create");
            // The service makes both remotes with the project.
            runGitQuietly({ "init", "-q", "--bare", "-b", "main", projectRemote(id).string() });
            runGitQuietly({ "init", "-q", "--bare", "-b", "main", metadataRemote(id).string() });
            JSON project { { "id", id }, { "name", body.value("name", "") }, { "created_at", "2020-01-02T03:04:05Z" },
                { "updated_at", "2020-01-02T03:04:05Z" } };
            if (body.contains("github_import")) {
                const std::string slug = body["github_import"]["repo_slug"];
                project["github_import"] = JSON { { "id", "import-" + slug.substr(slug.find('/') + 1) }, { "repo_slug", slug },
                    { "installation_id", body["github_import"]["installation_id"] }, { "default_branch", "main" } };
            }
            projects[id] = project;
        }
        const auto found = projects.find(id);
        if (found == projects.end())
            return HttpResponse::json(404, R"({"message":"no such project","status":404})");
        auto& project = found->second;
        if (request.method == "PATCH" && body.contains("name") && body["name"].is_string())
            project["name"] = body["name"];
        return HttpResponse::json(200, JSON { { "project", project } }.dump());
    }

    std::filesystem::path m_root;
    GitHttpBackend m_backend;
    GitHttpBackend m_gitHubBackend;
};

// The project server in a process of its own (the test host), on a base folder of the test's.
// Its log goes to a file beside the base folder, shown when a test fails.
class HostProcess {
public:
    HostProcess(const std::filesystem::path& base, const FakeService& service, const std::filesystem::path& log)
        : m_log(log)
    {
        int input[2];
        int output[2];
        EXPECT_EQ(::pipe2(input, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(output, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
        ::posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        std::vector<std::string> argv { VORLIX_TEST_HOST_PATH, base.string(), service.http.url("/").toString().toStdString(),
            service.gitHub.url("/").toString().toStdString() };
        std::vector<char*> raw;
        for (auto& argument : argv)
            raw.push_back(argument.data());
        raw.push_back(nullptr);
        ::setenv("VORLIX_TEST_SESSION_TOKEN", FakeService::sessionToken, 1);
        // A host stopped at any instant leaks by design; only its own faults count.
        ::setenv("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1:handle_sigill=1", 1);
        const int spawned = ::posix_spawn(&m_pid, raw[0], &actions, nullptr, raw.data(), environ);
        ::posix_spawn_file_actions_destroy(&actions);
        ::close(input[0]);
        ::close(output[1]);
        m_input = input[1];
        m_output = output[0];
        EXPECT_EQ(spawned, 0) << "cannot start " << VORLIX_TEST_HOST_PATH;
        ::fcntl(m_output, F_SETFL, O_NONBLOCK);
        std::string said;
        const bool listening = spinUntil(
            [&] {
                char buffer[64];
                const auto n = ::read(m_output, buffer, sizeof buffer);
                if (n > 0)
                    said.append(buffer, static_cast<std::size_t>(n));
                return said.find('\n') != std::string::npos || n == 0;
            },
            std::chrono::seconds(30));
        EXPECT_TRUE(listening && said.starts_with("port ")) << said << "\n" << log.string();
        if (said.starts_with("port "))
            m_port = static_cast<std::uint16_t>(std::stoi(said.substr(5)));
    }

    ~HostProcess()
    {
        if (m_pid <= 0) {
            killTree(m_leftBehind);
            ::close(m_output);
            return;
        }
        // Its input ends: it stops its agents, saves what it holds and leaves; one that does not
        // is killed, and so is anything it started that outlived it.
        const auto started = descendants(m_pid);
        ::close(m_input);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        int status = 0;
        while (std::chrono::steady_clock::now() < deadline && ::waitpid(m_pid, &status, WNOHANG) == 0)
            spinUntil([] { return false; }, std::chrono::milliseconds(50));
        if (::waitpid(m_pid, &status, WNOHANG) == 0)
            kill();
        killTree(started);
        ::close(m_output);
    }
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;

    std::uint16_t port() const { return m_port; }
    pid_t pid() const { return m_pid; }

    // One line to the host's standard input (AppServerHostMain.cpp lists what it understands).
    void tell(const std::string& line)
    {
        const std::string text = line + "\n";
        EXPECT_EQ(::write(m_input, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    // Whether the host has printed this line since it listened.
    bool hasSaid(const std::string& line)
    {
        char buffer[256];
        for (ssize_t n; (n = ::read(m_output, buffer, sizeof buffer)) > 0;)
            m_said.append(buffer, static_cast<std::size_t>(n));
        return ("\n" + m_said).find("\n" + line + "\n") != std::string::npos;
    }
    const std::filesystem::path& log() const { return m_log; }

    // Whether a process the host started runs with this argument (git's "commit", say).
    bool runsChildWith(std::string_view argument) const
    {
        if (m_pid <= 0)
            return false;
        for (pid_t pid : descendants(m_pid)) {
            if (pid == m_pid)
                continue;
            const auto arguments = test::readProcessFile(std::filesystem::path("/proc") / std::to_string(pid) / "cmdline");
            for (std::size_t start = 0; start < arguments.size();) {
                const auto end = arguments.find('\0', start);
                if (std::string_view(arguments).substr(start, end - start) == argument)
                    return true;
                if (end == std::string::npos)
                    break;
                start = end + 1;
            }
        }
        return false;
    }

    // SIGTERM, as a shutdown of the system sends it, and the wait for the host to end (killed
    // after 20 seconds); what it started and left behind is killed then.
    void terminate()
    {
        if (m_pid <= 0)
            return;
        const auto started = descendants(m_pid);
        ::kill(m_pid, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        int status = 0;
        while (std::chrono::steady_clock::now() < deadline && ::waitpid(m_pid, &status, WNOHANG) == 0)
            spinUntil([] { return false; }, std::chrono::milliseconds(20));
        if (::waitpid(m_pid, &status, WNOHANG) == 0) {
            ADD_FAILURE() << "the host did not end at SIGTERM";
            kill();
            return;
        }
        killTree(started);
        m_pid = -1;
        ::close(m_input);
        m_input = -1;
    }

    // SIGKILL for the host and every process it started, as when the whole application dies:
    // each by its pid, the host stopped first so that it starts no more.
    void kill()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGSTOP);
        std::set<pid_t> tree;
        for (int round = 0; round < 5; ++round) {
            const auto found = descendants(m_pid);
            for (pid_t child : found)
                ::kill(child, SIGSTOP);
            if (found.size() == tree.size())
                break;
            tree = found;
        }
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        killTree(descendantsOfAny(tree));
        m_pid = -1;
        ::close(m_input);
        m_input = -1;
    }

    // SIGKILL for the host alone, as the out-of-memory killer ends a program: what it started is
    // left to whatever ends it then. The processes it had started are told; what of them still
    // runs when this object goes is killed then.
    std::set<pid_t> killAlone()
    {
        if (m_pid <= 0)
            return {};
        m_leftBehind = descendants(m_pid);
        m_leftBehind.erase(m_pid);
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
        ::close(m_input);
        m_input = -1;
        return m_leftBehind;
    }

private:
    // Processes below `root`, by the parent each names in /proc.
    static std::set<pid_t> descendants(pid_t root) { return descendantsOfAny({ root }); }
    static std::set<pid_t> descendantsOfAny(std::set<pid_t> roots)
    {
        std::set<pid_t> found = roots;
        bool grew = true;
        while (grew) {
            grew = false;
            std::error_code error;
            for (std::filesystem::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
                const auto name = it->path().filename().string();
                if (name.empty() || !std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isdigit(c); }))
                    continue;
                const auto stat = test::readProcessFile(it->path() / "stat");
                const auto close = stat.rfind(')');
                if (close == std::string::npos)
                    continue;
                // "pid (name) state ppid …"
                const auto ppid = static_cast<pid_t>(std::atoi(stat.c_str() + close + 4));
                const auto pid = static_cast<pid_t>(std::stoi(name));
                if (found.contains(ppid) && !found.contains(pid)) {
                    found.insert(pid);
                    grew = true;
                }
            }
        }
        return found;
    }
    static void killTree(const std::set<pid_t>& pids)
    {
        for (pid_t pid : pids) {
            if (pid > 0 && pid != ::getpid() && pid != ::getppid())
                ::kill(pid, SIGKILL);
        }
    }

    std::filesystem::path m_log;
    pid_t m_pid = -1;
    std::set<pid_t> m_leftBehind;
    int m_input = -1;
    int m_output = -1;
    std::uint16_t m_port = 0;
    std::string m_said;
};

// One client of the host over its own TCP connection, as another machine's application is.
inline std::shared_ptr<AppServerConnection> connectToHost(std::uint16_t port)
{
    auto transport = BonjourTransport::connectTo("127.0.0.1", "", port, 0);
    AppServerHello hello;
    hello.deviceName = "Test";
    hello.connectionSource = AppServerConnectionSource::Remote { AppInfo { "app.vorlix.test", "1", "1.0", Platform::macOS } };
    return awaitTask(RemoteAppClient(transport, hello).connect(), std::chrono::seconds(30));
}

} // namespace vorlix::test
