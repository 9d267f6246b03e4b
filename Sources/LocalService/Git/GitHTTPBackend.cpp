#include "LocalService/Git/GitHTTPBackend.h"

#include <cerrno>
#include <chrono>
#include <map>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vorlix {

namespace {

std::string trim(std::string text)
{
    auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return "";
    auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// A CGI reply: header lines (with "Status:" for the status), a blank line, the body.
HTTPServerResponse responseFromCGI(const std::string& output)
{
    auto end = output.find("\r\n\r\n");
    std::size_t separatorLength = 4;
    if (end == std::string::npos) {
        end = output.find("\n\n");
        separatorLength = 2;
    }
    if (end == std::string::npos)
        return HTTPServerResponse::text(500, "git http-backend wrote no header block:\n" + output);
    HTTPServerResponse response;
    response.status = 200;
    std::size_t start = 0;
    auto head = output.substr(0, end);
    while (start <= head.size()) {
        auto lineEnd = head.find('\n', start);
        if (lineEnd == std::string::npos)
            lineEnd = head.size();
        auto line = trim(head.substr(start, lineEnd - start));
        start = lineEnd + 1;
        auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        auto name = line.substr(0, colon);
        auto value = trim(line.substr(colon + 1));
        if (name == "Status")
            response.status = std::stoi(value);
        else
            response.headers.emplace_back(name, value);
    }
    response.body = output.substr(end + separatorLength);
    return response;
}


struct CGIRun {
    bool started = false;
    bool finished = false;
    int exitCode = -1;
    std::string output;
    std::string error;
};

// `git http-backend` run to the end with the body on its standard input, bounded by a deadline.
// posix_spawn rather than QProcess: Qt 6.4 starts a child with a vfork-style clone, which
// ThreadSanitizer's clone interceptor takes for a fork. The "child" shares the test's memory, so
// TSan then stops checking the calling thread and kills the test at its next new thread.
CGIRun runCGI(const std::string& git, const std::map<std::string, std::string>& environment, const std::string& input)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    CGIRun run;

    // A backend that exits before reading its input must fail the write, not the test.
    struct sigaction pipeAction { };
    if (::sigaction(SIGPIPE, nullptr, &pipeAction) == 0 && pipeAction.sa_handler == SIG_DFL)
        ::signal(SIGPIPE, SIG_IGN);

    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) != 0)
        return run;
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]), ::close(in[1]);
        return run;
    }
    if (::pipe2(err, O_CLOEXEC) != 0) {
        ::close(in[0]), ::close(in[1]), ::close(out[0]), ::close(out[1]);
        return run;
    }
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    ::posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    sigset_t signalSet;
    ::sigemptyset(&signalSet);
    ::posix_spawnattr_setsigmask(&attributes, &signalSet);
    ::sigaddset(&signalSet, SIGPIPE);
    ::posix_spawnattr_setsigdefault(&attributes, &signalSet);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> arguments { git, "http-backend" };
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<std::string> variables;
    for (const auto& [name, value] : environment)
        variables.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, git.c_str(), &actions, &attributes, argv.data(), envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    ::close(in[0]), ::close(out[1]), ::close(err[1]);
    if (spawned != 0) {
        ::close(in[1]), ::close(out[0]), ::close(err[0]);
        return run;
    }
    run.started = true;
    // Never blocked on a full pipe while the backend waits for its output to be read.
    for (int fd : { in[1], out[0], err[0] })
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);

    int writer = in[1];
    std::size_t written = 0;
    if (input.empty())
        ::close(writer), writer = -1;
    int readers[2] = { out[0], err[0] };
    std::string* sinks[2] = { &run.output, &run.error };
    while ((writer >= 0 || readers[0] >= 0 || readers[1] >= 0) && Clock::now() < deadline) {
        pollfd fds[3];
        int count = 0;
        if (writer >= 0)
            fds[count++] = { writer, POLLOUT, 0 };
        for (int reader : readers) {
            if (reader >= 0)
                fds[count++] = { reader, POLLIN, 0 };
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (::poll(fds, static_cast<nfds_t>(count), static_cast<int>(std::max<long long>(left, 0))) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < count; ++i) {
            if (!fds[i].revents)
                continue;
            if (fds[i].fd == writer) {
                const auto n = ::write(writer, input.data() + written, input.size() - written);
                if (n > 0)
                    written += static_cast<std::size_t>(n);
                if ((n < 0 && errno != EINTR && errno != EAGAIN) || written == input.size())
                    ::close(writer), writer = -1;
                continue;
            }
            for (int k = 0; k < 2; ++k) {
                if (fds[i].fd != readers[k])
                    continue;
                char buffer[65536];
                const auto n = ::read(readers[k], buffer, sizeof buffer);
                if (n > 0)
                    sinks[k]->append(buffer, static_cast<std::size_t>(n));
                else if (n == 0 || (errno != EINTR && errno != EAGAIN))
                    ::close(readers[k]), readers[k] = -1;
            }
        }
    }
    for (int fd : { writer, readers[0], readers[1] }) {
        if (fd >= 0)
            ::close(fd);
    }

    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return run;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    run.finished = true;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

} // namespace

GitHTTPBackend::GitHTTPBackend(std::filesystem::path projectRoot, std::string expectedAuthorization, std::string git)
    : m_projectRoot(std::move(projectRoot))
    , m_expectedAuthorization(std::move(expectedAuthorization))
    , m_git(std::move(git))
{ }

HTTPServerResponse GitHTTPBackend::handle(const HTTPServerRequest& request) const
{
    if (request.header("Authorization") != m_expectedAuthorization)
        return HTTPServerResponse::text(401, "authorization required");

    std::map<std::string, std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        std::string text(*entry);
        auto equals = text.find('=');
        if (equals != std::string::npos)
            environment.emplace(text.substr(0, equals), text.substr(equals + 1));
    }
    auto set = [&](const char* name, const std::string& value) { environment[name] = value; };
    set("GIT_PROJECT_ROOT", m_projectRoot.string());
    set("GIT_HTTP_EXPORT_ALL", "1");
    set("REQUEST_METHOD", request.method);
    set("PATH_INFO", request.path);
    set("QUERY_STRING", request.query);
    set("REMOTE_USER", "tester");
    set("REMOTE_ADDR", "127.0.0.1");
    set("CONTENT_LENGTH", std::to_string(request.body.size()));
    for (const auto& [name, variable] : { std::pair { "Content-Type", "CONTENT_TYPE" }, { "Content-Encoding", "HTTP_CONTENT_ENCODING" },
             { "Git-Protocol", "GIT_PROTOCOL" } }) {
        if (auto value = request.header(name))
            set(variable, *value);
    }

    // The client is another process waiting on its socket, so running the CGI program to the
    // end right here holds up nobody.
    auto run = runCGI(m_git, environment, request.body);
    if (!run.started)
        return HTTPServerResponse::text(500, "git http-backend did not start");
    if (!run.finished)
        return HTTPServerResponse::text(500, "git http-backend did not finish");
    if (run.exitCode != 0 && run.output.empty())
        return HTTPServerResponse::text(500, "git http-backend failed: " + run.error);
    return responseFromCGI(run.output);
}

} // namespace vorlix
