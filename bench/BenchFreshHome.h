#pragma once

// A new user's home for benchmarks that start the app: the set-up the checks of a new user's
// start share (Tests/Support/fresh-home.sh: a private bus, an unlocked keyring, the session an
// earlier run stored), the stand-ins' system tree the launcher lays out, and the local service
// running, all under one scratch folder that goes with it. Needs dbus-daemon,
// gnome-keyring-daemon and secret-tool; the programs and the script come from the build
// (VORLIX_FRESH_HOME_SCRIPT, VORLIX_XCODE_TOOLS, VORLIX_STANDIN_CATALOGUE, VORLIX_LOCAL_SERVICE).
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vorlix::bench {

// The set-up the checks of a new user's start share (Tests/Support/fresh-home.sh), with the
// session stored for the local service on the ports given, the tree the launcher lays out, and
// the service started. It prints the environment the app is to see, then "ready", and waits
// for the daemons and the service, which end with its process group.
inline constexpr const char* freshHomeSetUpScript = R"(set -euo pipefail
work=$1 port=$2 web_port=$3
. "$4"
# What it starts keeps no hold on the pipe that says "ready": a set-up that fails ends the read.
fresh_home </dev/null >/dev/null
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

inline std::vector<int> freePorts(int count)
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

class FreshHome {
    using Path = std::filesystem::path;

public:
    static FreshHome* shared()
    {
        auto& home = holder();
        if (!home)
            home = make();
        return home.get();
    }
    // Ends it before the program does, for a program whose own folder watches would otherwise
    // see the home go after its application object.
    static void end() { holder().reset(); }

    ~FreshHome()
    {
        if (m_setUpGroup > 0) {
            ::kill(-m_setUpGroup, SIGTERM);
            ::waitpid(m_setUpGroup, nullptr, 0);
        }
        std::error_code ignored;
        std::filesystem::remove_all(m_work, ignored);
    }

    // The environment of a start: this process's, with the fresh home's in place of its own.
    std::vector<std::string> environment(const std::map<std::string, std::string>& extra = {}) const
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
        for (const auto& [name, value] : extra)
            variables[name] = value;
        std::vector<std::string> entries;
        for (const auto& [name, value] : variables)
            entries.push_back(name + "=" + value);
        return entries;
    }

    // The set-up's own variables (the home's folders, the bus, the system tree, the service).
    const std::map<std::string, std::string>& variables() const { return m_variables; }
    // Where the local service listens, on 127.0.0.1; the stored session is for it.
    int servicePort() const { return m_servicePort; }

    // Puts the set-up's variables into this process's environment, for a benchmark that runs
    // the app in its own process: before its application object exists.
    void enter() const
    {
        ::unsetenv("VORLIX_RESOURCES_DIR");
        for (const auto& [name, value] : m_variables)
            ::setenv(name.c_str(), value.c_str(), 1);
    }

    // What a start added to the home goes: the next start finds it as the set-up left it.
    void restore() const
    {
        std::vector<Path> added;
        std::error_code error;
        for (auto it = std::filesystem::recursive_directory_iterator(m_work / "home", error);
             !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
            if (!m_kept.count(it->path())) {
                added.push_back(it->path());
                it.disable_recursion_pending();
            }
        }
        for (const Path& path : added)
            std::filesystem::remove_all(path, error);
    }

private:
    static std::unique_ptr<FreshHome>& holder()
    {
        static std::unique_ptr<FreshHome> home;
        return home;
    }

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
        std::string pattern = (std::filesystem::temp_directory_path() / "vorlix-fresh-home-XXXXXX").string();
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
        m_servicePort = ports[0];
        const std::string port = std::to_string(ports[0]);
        const std::string webPort = std::to_string(ports[1]);
        const std::string work = m_work.string();
        std::vector<const char*> arguments { "bash", "-c", freshHomeSetUpScript, "set-up", work.c_str(), port.c_str(), webPort.c_str(),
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
            std::fprintf(stderr, "the fresh home could not be set up (see %s)\n", work.c_str());
            return false;
        }
        std::size_t start = 0;
        for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
            const std::string line = text.substr(start, end - start);
            if (const auto equals = line.find('='); equals != std::string::npos)
                m_variables[line.substr(0, equals)] = line.substr(equals + 1);
        }
        std::error_code error;
        for (auto it = std::filesystem::recursive_directory_iterator(m_work / "home", error);
             !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
            m_kept.insert(it->path());
        return true;
    }

    Path m_work;
    pid_t m_setUpGroup = 0;
    int m_servicePort = 0;
    std::map<std::string, std::string> m_variables;
    std::set<Path> m_kept;
};

} // namespace vorlix::bench
