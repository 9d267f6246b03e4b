// What a user waits for at start: the Release program started as a new process, as its launcher
// starts it (the stand-ins' system tree in place, the local service running), in a fresh home
// whose keyring holds the session an earlier run stored, until the first frame of Home is
// painted; against a program that shows one bare window. Both report that frame the same way
// (App/Entry/FirstPaintReport.h) on a descriptor of their own, and the time runs from the
// process's start to that line. Needs an X display (DISPLAY), dbus-daemon, gnome-keyring-daemon
// and secret-tool, as scripts/check-run does.
//
// Every start finds the home as the set-up left it: what a run added is removed before the next.

#include "App/Entry/FirstPaintReport.h"
#include "BenchRatio.h"
#include "BenchScratch.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vorlix {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The set-up the checks of a new user's start share (Tests/Support/fresh-home.sh), with the
// session stored for the local service on the ports given, the tree the launcher lays out, and
// the service started. It prints the environment the app is to see, then "ready", and waits
// for the daemons and the service, which end with its process group.
constexpr const char* setUpScript = R"(set -euo pipefail
work=$1 port=$2 web_port=$3
. "$4"
fresh_home
printf '{"environment":{"environment_type":"local","local_port":%s},"session_token":"%s"}' "$port" "$token" \
    | secret-tool store --label="Vorlix" xdg:schema app.vorlix.GenericPassword service app.vorlix.vorlix account sessionToken
system_root="$XDG_DATA_HOME/vorlix/system"
"$5" install-system "$system_root" --catalogue "$6" >/dev/null
"$7" --port "$port" --web-port "$web_port" --data "$XDG_CACHE_HOME/vorlix/local-service" >"$work/service.log" 2>&1 &
for _ in $(seq 200); do
    grep -q '^Listening on' "$work/service.log" && break
    sleep 0.05
done
grep -q '^Listening on' "$work/service.log"
for name in HOME XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_STATE_HOME XDG_RUNTIME_DIR DBUS_SESSION_BUS_ADDRESS; do
    printf '%s=%s\n' "$name" "${!name}"
done
printf 'VORLIX_SYSTEM_ROOT=%s\nPATH=%s\nVORLIX_SERVICE_URL=http://127.0.0.1:%s\nready\n' "$system_root" "$system_root/usr/bin:$PATH" "$port"
exec >/dev/null
wait
)";

std::vector<int> freePorts(int count)
{
    std::vector<int> sockets;
    std::vector<int> ports;
    for (int i = 0; i < count; ++i) {
        const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return {};
        sockets.push_back(s);
        ports.push_back(ntohs(address.sin_port));
    }
    for (int s : sockets)
        ::close(s);
    return ports;
}

int descriptorAbove(int fd, int minimum)
{
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, minimum);
    ::close(fd);
    return moved;
}

class FreshHome {
public:
    static FreshHome* shared()
    {
        static std::unique_ptr<FreshHome> home = make();
        return home.get();
    }

    ~FreshHome()
    {
        if (m_setUpGroup > 0) {
            ::kill(-m_setUpGroup, SIGTERM);
            ::waitpid(m_setUpGroup, nullptr, 0);
        }
        std::error_code ignored;
        fs::remove_all(m_work, ignored);
    }

    // The environment of a start: this process's, with the fresh home's in place of its own.
    std::vector<std::string> environment(int reportFD) const
    {
        std::map<std::string, std::string> variables;
        for (char** entry = environ; *entry; ++entry) {
            const std::string text = *entry;
            const auto equals = text.find('=');
            if (equals != std::string::npos)
                variables[text.substr(0, equals)] = text.substr(equals + 1);
        }
        variables.erase("VORLIX_RESOURCES_DIR");
        for (const auto& [name, value] : m_variables)
            variables[name] = value;
        variables[FirstPaintReport::variable] = std::to_string(reportFD);
        std::vector<std::string> entries;
        for (const auto& [name, value] : variables)
            entries.push_back(name + "=" + value);
        return entries;
    }

    // What a start added to the home goes: the next start finds it as the set-up left it.
    void restore() const
    {
        std::vector<fs::path> added;
        std::error_code error;
        for (auto it = fs::recursive_directory_iterator(m_work / "home", error); !error && it != fs::recursive_directory_iterator();
             it.increment(error)) {
            if (!m_kept.count(it->path())) {
                added.push_back(it->path());
                it.disable_recursion_pending();
            }
        }
        for (const fs::path& path : added)
            fs::remove_all(path, error);
    }

private:
    static std::unique_ptr<FreshHome> make()
    {
        auto home = std::unique_ptr<FreshHome>(new FreshHome);
        if (!home->setUp())
            return nullptr;
        return home;
    }

    FreshHome() = default;

    bool setUp()
    {
        std::string pattern = (fs::temp_directory_path() / "vorlix-process-start-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            return false;
        m_work = pattern;
        const std::vector<int> ports = freePorts(2);
        if (ports.size() != 2)
            return false;
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setpgroup(&attributes, 0);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        const std::string port = std::to_string(ports[0]);
        const std::string webPort = std::to_string(ports[1]);
        const std::string work = m_work.string();
        std::vector<const char*> arguments { "bash", "-c", setUpScript, "set-up", work.c_str(), port.c_str(), webPort.c_str(),
            VORLIX_FRESH_HOME_SCRIPT, VORLIX_XCODE_TOOLS, VORLIX_STANDIN_CATALOGUE, VORLIX_LOCAL_SERVICE, nullptr };
        pid_t pid = 0;
        const int spawned = posix_spawnp(&pid, "bash", &actions, &attributes, const_cast<char* const*>(arguments.data()), environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        ::close(out[1]);
        if (spawned != 0) {
            ::close(out[0]);
            return false;
        }
        m_setUpGroup = pid;
        std::string text;
        char buffer[4096];
        bool ready = false;
        while (!ready) {
            const ssize_t n = ::read(out[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            text.append(buffer, static_cast<std::size_t>(n));
            ready = text.find("\nready\n") != std::string::npos;
        }
        ::close(out[0]);
        if (!ready) {
            std::fprintf(stderr, "AppProcessStart: the fresh home could not be set up (see %s)\n", work.c_str());
            return false;
        }
        std::size_t start = 0;
        for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
            const std::string line = text.substr(start, end - start);
            if (const auto equals = line.find('='); equals != std::string::npos)
                m_variables[line.substr(0, equals)] = line.substr(equals + 1);
        }
        std::error_code error;
        for (auto it = fs::recursive_directory_iterator(m_work / "home", error); !error && it != fs::recursive_directory_iterator();
             it.increment(error))
            m_kept.insert(it->path());
        return true;
    }

    fs::path m_work;
    pid_t m_setUpGroup = 0;
    std::map<std::string, std::string> m_variables;
    std::set<fs::path> m_kept;
};

// Starts the program and waits for its first painted frame; the time it took, or nothing when
// the program ended or said nothing within half a minute. The program is stopped afterwards.
std::optional<std::chrono::duration<double>> timeToFirstPaint(const char* program, const FreshHome& home)
{
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return std::nullopt;
    // Above the descriptor the program is given, so that the duplicate is a new descriptor (one
    // without close-on-exec).
    constexpr int childFD = 3;
    report[0] = descriptorAbove(report[0], 10);
    report[1] = descriptorAbove(report[1], 10);
    const std::vector<std::string> environment = home.environment(childFD);
    std::vector<char*> envp;
    for (const std::string& entry : environment)
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, report[1], childFD);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    char* arguments[] = { const_cast<char*>(program), nullptr };

    const Clock::time_point started = Clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program, &actions, nullptr, arguments, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(report[1]);
    std::optional<std::chrono::duration<double>> took;
    if (spawned == 0) {
        std::string said;
        pollfd wait { report[0], POLLIN, 0 };
        while (said.find('\n') == std::string::npos && ::poll(&wait, 1, 30'000) > 0) {
            char buffer[64];
            const ssize_t n = ::read(report[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            said.append(buffer, static_cast<std::size_t>(n));
        }
        if (said == "painted\n")
            took = Clock::now() - started;
        ::kill(pid, SIGTERM);
        for (int i = 0; i < 100 && ::waitpid(pid, nullptr, WNOHANG) == 0; ++i)
            ::usleep(50'000);
        if (::kill(pid, 0) == 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    ::close(report[0]);
    home.restore();
    return took;
}

void measureStart(benchmark::State& state, const char* program)
{
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("needs an X display (DISPLAY)");
        return;
    }
    FreshHome* home = FreshHome::shared();
    if (!home) {
        state.SkipWithError("the fresh home could not be set up");
        return;
    }
    for (auto _ : state) {
        const auto took = timeToFirstPaint(program, *home);
        if (!took) {
            state.SkipWithError("the program did not report its first painted frame");
            return;
        }
        state.SetIterationTime(took->count());
    }
}

void Baseline_BareWindowProcess(benchmark::State& state)
{
    measureStart(state, VORLIX_BARE_WINDOW);
}

void AppProcessStart_Home(benchmark::State& state)
{
    measureStart(state, VORLIX_APP);
}

BENCHMARK(Baseline_BareWindowProcess)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(AppProcessStart_Home)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vorlix

VORLIX_BENCH_RATIO_TARGET("AppProcessStart_Home", "Baseline_BareWindowProcess", 1.0 / 2.5);

VORLIX_BENCH_MAIN();
